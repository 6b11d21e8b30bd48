// The page shown in place of the web engine's error page when a navigation of the main window fails.
//
// Thread-safe: the builder is a pure function; installing and showing run on the main thread.
#pragma once

#include <string>
#include <string_view>

namespace velko::shell {

// "&", "<", ">" and the double quote as character references, in that order; the apostrophe stays.
std::string html_escape(std::string_view text);

// "کدِ خطا · error " and the status as a signed decimal number.
std::string offline_error_text(int web_error_status);

// The whole page, in UTF-8: the escaped title in <title> and <h1>, the escaped error text in <small>,
// and a script that retries the start URL on the button "r" and every 10 seconds.
std::string offline_page_html(std::string_view window_title, std::string_view start_url,
                              int web_error_status);

} // namespace velko::shell

namespace velko::framework {
class PlatformWebView;
struct NavigationCompleted;
} // namespace velko::framework

namespace velko::shell {

// Turns the engine's own error page off and shows the offline page after every failed navigation
// of the web view but a cancelled one, for the life of the web view. Main thread only (the framework
// runs it through with_webview).
void install_offline_page(velko::framework::PlatformWebView& webview, std::string window_title,
                          std::string start_url);

// The navigation-completed handler that install_offline_page adds.
void show_offline_page(const std::string& window_title, const std::string& start_url,
                       velko::framework::PlatformWebView& sender,
                       const velko::framework::NavigationCompleted& outcome);

} // namespace velko::shell
