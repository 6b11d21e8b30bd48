// Further instances of the shell.
#pragma once

#include <string_view>

#include "velko/platform/result.hpp"

namespace velko::commands {

// Starts this executable on another page of the panel's host, with the address in the URL parser's
// serialised form as its one argument, and does not follow it. Fails with
// "velko_open_app_window: no panel address", "bad address", "foreign host refused" or the system's text.
Result<void> open_app_instance(std::string_view panel_url, std::string_view url);

} // namespace velko::commands
