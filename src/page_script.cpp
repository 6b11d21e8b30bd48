#include "velko/shell/page_script.hpp"

#include "velko/shell/string_literal.hpp"

#include "velko/scripts/page_script.hpp"

namespace velko::shell {

std::string_view page_script() { return velko::scripts::page_script; }

std::string window_init_script(std::string_view panel_url, std::optional<std::string_view> boot_language) {
    std::string script = "window.__VK_PANEL_URL=" + js_string_literal(panel_url) + ";\n";
    if (boot_language) script += "window.__VK_BOOT_LANG=" + js_string_literal(*boot_language) + ";\n";
    script.append(page_script());
    return script;
}

} // namespace velko::shell
