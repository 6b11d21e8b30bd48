// The built-in panel URL and the rule that picks the start URL from the command line.
//
// Thread-safe: both are pure functions of constants and their arguments.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velko::shell {

// The vendor's panel page: the vendor web origin, "/app/kestrel", "?standalone=1&sv=1.0.0.2".
// One constant text that every user parses where it needs its parts.
std::string_view builtin_panel_url();

// The start URL for the command-line arguments (the program's path first): the first argument after
// the path, as it was given, when it parses as an https URL whose host is the panel's host; else the
// built-in panel URL. A rejected argument is no error and prints nothing.
std::string choose_start_url(std::span<const std::string> args);

} // namespace velko::shell
