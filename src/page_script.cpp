#include "page_script.hpp"

#include "string_literal.hpp"

#if VELKO_HAVE_PAGE_SCRIPTS
#include "velko/scripts/page_script.hpp"
#endif

namespace velko::shell {

std::string_view page_script() {
#if VELKO_HAVE_PAGE_SCRIPTS
    return velko::scripts::page_script;
#else
    return {};
#endif
}

std::string window_init_script(std::string_view panel_url, std::optional<std::string_view> boot_language) {
    std::string script = "window.__VK_PANEL_URL=" + js_string_literal(panel_url) + ";\n";
    if (boot_language) script += "window.__VK_BOOT_LANG=" + js_string_literal(*boot_language) + ";\n";
    script.append(page_script());
    return script;
}

} // namespace velko::shell
