#pragma once

#include <string_view>

namespace velko::platform {

// An internal failure: prints the message and a line feed on standard error and ends the process
// at once, abnormally and without clean-up. Safe from any thread.
[[noreturn]] void fatal(std::string_view message);

} // namespace velko::platform
