/*
 * Builds the main window at start-up and ties it to the shared sign-in. app_setup first settles
 * the address to load, which the session handoff may replace, then has main_window_settings
 * describe the window, and only once the window exists adds the offline page and the sign-out
 * watcher. The configured start address and the address actually loaded are kept apart throughout.
 * A window that cannot be built is the one failure app_setup returns.
 */
#include "velko/shell/app_setup.hpp"

#include "velko/shell/installer_language.hpp"
#include "velko/shell/offline_page.hpp"
#include "velko/shell/page_script.hpp"
#include "velko/platform/fatal.hpp"
#include "velko/signin/outcome.hpp"
#include "velko/signin/signout.hpp"
#include "velko/platform/url.hpp"
#include "velko/signin_app/handoff.hpp"
#include "velko/signin_app/watcher.hpp"
#include "velko/shell/window_title.hpp"

namespace velko::shell {

namespace fw = velko::framework;

namespace {

bool begins_with_http(std::string_view url) { return url.size() >= 4 && url.substr(0, 4) == "http"; }

} // namespace

fw::WindowSettings main_window_settings(const std::string& url_to_load, const HookState& state,
                                        const std::optional<std::string>& boot_language) {
    fw::WindowSettings settings;
    settings.label = std::string(main_window_label);
    // Decided by the address about to be loaded; one without the http prefix selects the bundled
    // index.html.
    if (begins_with_http(url_to_load)) {
        auto parsed = velko::platform::Url::parse(url_to_load);
        if (!parsed) velko::platform::fatal("invalid start address: " + parsed.error());
        settings.page = fw::WebViewUrl::external(std::move(*parsed));
    } else {
        settings.page = fw::WebViewUrl::app("index.html");
    }
    settings.title = state.window_title;
    settings.inner_size = fw::LogicalSize{1280, 800};
    settings.min_inner_size = fw::LogicalSize{480, 360};
    settings.centered = false;
    settings.maximized = true;
    // Shown at once: the main window does not wait for the page's gate commands.
    settings.visible = true;
    // The script is given the configured start address, not url_to_load, so it does not see what
    // the handoff returned. An unknown language reaches it as an empty string.
    settings.initialization_scripts = {window_init_script(state.start_url, boot_language.value_or(""))};
    return settings;
}

Result<void> app_setup(fw::AppHandle app, HookState state) {
    std::string url_to_load = state.start_url;
    if (velko::signin::shared_signin_enabled())
        url_to_load = velko::signin_app::shared_session_handoff(state.start_url);
    else
        velko::signin::signin_log("start: off");

    const fw::AppConfiguration& config = app.context().config;
    std::optional<std::string> boot_language =
        installer_language({config.publisher, config.identifier, config.product_name});

    auto window = app.build_window(main_window_settings(url_to_load, state, boot_language));
    if (!window) return fail(std::move(window).error());

    // Tests the configured address, since that is the one the offline page receives, whatever the
    // handoff made of url_to_load.
    if (begins_with_http(state.start_url)) {
        // The title is chosen again by the entry's rule; a request that cannot be handed over leaves
        // the engine's own error page in place.
        auto installed = window->webview().with_webview(
            [title = default_window_title(), url = state.start_url](fw::PlatformWebView& webview) mutable {
                // Moving the captures out is why the lambda is mutable, and it leaves them spent
                // after one call.
                install_offline_page(webview, std::move(title), std::move(url));
            });
        (void)installed;
    }
    // Needs the finished window, and with shared sign-in off no watcher is started.
    if (velko::signin::shared_signin_enabled()) velko::signin_app::follow_signouts(*window, state.start_url);
    return {};
}

} // namespace velko::shell
