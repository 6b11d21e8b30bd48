// The sign-out marker value that this shell took note of last.
#pragma once

#include <atomic>
#include <cstdint>

namespace velko::signin_app {

// One process-wide value, 0 at start. The set-up hook stores the baseline before the start-up
// hand-off takes the device lock; velko_signin_forget_here stores the marker after its own sign-out;
// the sign-out check raises it when it finds a larger marker and is its only reader. Atomic
// operations only: the watcher thread, the main thread and the async workers all reach it.
extern std::atomic<std::int64_t> last_seen_signout;

} // namespace velko::signin_app
