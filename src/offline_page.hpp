// The page shown in place of the web engine's error page when a navigation of the main window fails.
//
// Thread-safe: the builder is a pure function.
#pragma once

#include <string>
#include <string_view>

namespace velko::shell {

// The web error status of a navigation that another one cancelled or replaced: no failure.
inline constexpr int web_error_operation_canceled = 14;

// "&", "<", ">" and the double quote as character references, in that order; the apostrophe stays.
std::string html_escape(std::string_view text);

// "کدِ خطا · error " and the status as a signed decimal number.
std::string offline_error_text(int web_error_status);

// The whole page, in UTF-8: the escaped title in <title> and <h1>, the escaped error text in <small>,
// and a script that retries the start URL on the button "r" and every 10 seconds.
std::string offline_page_html(std::string_view window_title, std::string_view start_url, int web_error_status);

} // namespace velko::shell
