#include "signin_switch.hpp"

#include <string>
#include <unistd.h>

#include "velko/platform/environment.hpp"
#include "utf8.hpp"

namespace velko::shell {

bool shared_signin_enabled() {
    auto value = velko::platform::env_var("VELKO_SHARED_SIGNIN");
    if (!value || !is_valid_utf8(*value)) return true;
    return trim_unicode_white_space(*value) != "0";
}

void signin_log(std::string_view message) {
    std::string line = "[velko-signin] ";
    line.append(message);
    line.push_back('\n');
    // One write, so that lines of other threads cannot interleave with it; a failure is dropped.
    ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
}

} // namespace velko::shell
