// The shared sign-in switch and the sign-in log line, in the small form the set-up hook needs.
// The shared sign-in library brings the full versions; these go when it lands.
#pragma once

#include <string_view>

namespace velko::shell {

// Off only when VELKO_SHARED_SIGNIN, trimmed of Unicode white space, is exactly "0". Not set, not
// valid UTF-8, empty or anything else: on. Reads the environment at every call.
bool shared_signin_enabled();

// "[velko-signin] ", the message and a line feed on standard error, as one write. A standard error
// that leads nowhere drops the line without an error.
void signin_log(std::string_view message);

} // namespace velko::shell
