// The script every window of the shell carries, for its top-level document.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velko::shell {

// The speech bridge followed by the launcher scope guard, as the build embedded them (empty in a
// build without the page scripts).
std::string_view page_script();

// "window.__VK_PANEL_URL=<literal>;\n", then, when a boot language is given (the main window always
// gives one, the empty text for none), "window.__VK_BOOT_LANG=<literal>;\n", then page_script().
std::string window_init_script(std::string_view panel_url, std::optional<std::string_view> boot_language);

} // namespace velko::shell
