#include "velko/signin_app/watcher.hpp"

#include <pthread.h>
#include <system_error>
#include <thread>

#include "velko/framework/texts.hpp"
#include "velko/platform/fatal.hpp"
#include "velko/platform/url.hpp"
#include "velko/signin/outcome.hpp"
#include "velko/signin/signin_dir.hpp"
#include "velko/signin_app/last_seen.hpp"

namespace velko::signin_app {

bool signin_watch_tick(const framework::Window& main_window, std::string_view start_url) {
    auto webview = main_window.webview();
    std::int64_t marker = signin::read_signed_out_at(signin::signin_dir());
    // The read and the exchange are two steps: a tick on the other thread at the same moment may act
    // on the same marker too, which only clears and reloads the window twice.
    if (marker > last_seen_signout.load()) {
        last_seen_signout.exchange(marker);
        signin::signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
        (void)webview.clear_all_browsing_data();
        if (auto url = platform::Url::parse(start_url)) return webview.navigate(*url).has_value();
    }
    auto url = webview.url();
    // A main thread that is busy beyond the query's bound has not gone: the next check comes as usual.
    return url.has_value() || url.error() == framework::text::loop_timeout;
}

void signin_watcher(framework::Window main_window, std::string start_url) {
    // Named for diagnostics (and so that tests can tell it from the runtime's threads).
    ::pthread_setname_np(::pthread_self(), "signout-watch");
    do {
        std::this_thread::sleep_for(signout_check_interval);
    } while (signin_watch_tick(main_window, start_url));
}

void on_main_window_event(const framework::Window& main_window, std::string_view start_url,
                          const framework::WindowEvent& event) {
    if (event.kind == framework::WindowEvent::Kind::Focused && event.focused)
        (void)signin_watch_tick(main_window, start_url);
}

void follow_signouts(const framework::Window& main_window, const std::string& start_url) {
    (void)main_window.on_window_event([main_window, start_url](const framework::WindowEvent& event) {
        on_main_window_event(main_window, start_url, event);
    });
    try {
        std::thread(signin_watcher, main_window, start_url).detach();
    } catch (const std::system_error& error) {
        platform::fatal(std::string("failed to spawn the sign-out watcher thread: ") + error.what());
    }
}

} // namespace velko::signin_app
