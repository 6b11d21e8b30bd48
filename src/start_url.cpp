#include "velko/shell/start_url.hpp"

#include "velko/build_settings.hpp"
#include "velko/platform/url.hpp"
#include "velko/platform/utf8.hpp"

namespace velko::shell {

std::string_view builtin_panel_url() {
    static const std::string url =
        std::string(velko::build::vendor_origin) + "/app/kestrel?standalone=1&sv=1.0.0.2";
    return url;
}

std::string choose_start_url(std::span<const std::string> args) {
    std::string fallback(builtin_panel_url());
    if (args.size() < 2) return fallback;
    const std::string& candidate = args[1];
    // The argument is kept as given, so it must be text the page can hold: bytes that are not
    // UTF-8 could not be written into the page's globals unchanged.
    if (!velko::platform::is_valid_utf8(candidate)) return fallback;
    auto parsed = velko::platform::Url::parse(candidate);
    if (!parsed || parsed->scheme() != "https") return fallback;
    auto panel = velko::platform::Url::parse(fallback);
    if (!panel) return fallback;
    auto host = parsed->host();
    auto panel_host = panel->host();
    if (!host || !panel_host || *host != *panel_host) return fallback;
    return candidate;
}

} // namespace velko::shell
