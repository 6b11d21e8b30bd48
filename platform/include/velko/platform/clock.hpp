#pragma once

#include <chrono>
#include <cstdint>

namespace velko::platform {

// Milliseconds since 1970 by the system clock; negative before 1970. The system clock may jump.
std::int64_t wall_millis();

// A clock that never goes back, for waits and intervals.
using MonotonicClock = std::chrono::steady_clock;

} // namespace velko::platform
