/*
 * Defines the process-wide atomic sign-out marker, which starts at zero.
 */
#include "velko/signin_app/last_seen.hpp"

namespace velko::signin_app {

std::atomic<std::int64_t> last_seen_signout{0};

} // namespace velko::signin_app
