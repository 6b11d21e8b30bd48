#include "velko/platform/clock.hpp"

namespace velko::platform {

std::int64_t wall_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace velko::platform
