#include "velko/shell/offline_page.hpp"

#include "velko/framework/handles.hpp"

namespace velko::shell {

void install_offline_page(velko::framework::PlatformWebView& webview, std::string window_title,
                          std::string start_url) {
    webview.set_builtin_error_page_enabled(false);
    webview.add_navigation_completed(
        [title = std::move(window_title), url = std::move(start_url)](
            velko::framework::PlatformWebView& sender, const velko::framework::NavigationCompleted& outcome) {
            show_offline_page(title, url, sender, outcome);
        });
}

void show_offline_page(const std::string& window_title, const std::string& start_url,
                       velko::framework::PlatformWebView& sender,
                       const velko::framework::NavigationCompleted& outcome) {
    if (outcome.is_success) return;
    // A navigation that another one cancelled or replaced is no failure.
    if (outcome.web_error_status == static_cast<int>(velko::framework::WebErrorStatus::OperationCanceled))
        return;
    // A page that cannot be shown leaves the web view as it is; there is nobody to tell.
    auto shown =
        sender.navigate_to_string(offline_page_html(window_title, start_url, outcome.web_error_status));
    (void)shown;
}

} // namespace velko::shell
