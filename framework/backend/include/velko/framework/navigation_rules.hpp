// What a window does when a navigation's reply is an error, when no reply comes, and when its web
// process dies. Plain rules, so that they are tested without a display; the core and the GTK backend
// apply them.
#pragma once

#include <chrono>
#include <deque>
#include <optional>

#include "velko/framework/handles.hpp"

namespace velko::framework::detail {

// A main-frame reply with this HTTP status: none when it is no failure (0 is no HTTP reply at all, a
// page from a string, say), else the status of the failed navigation. As in WebView2, whose callers
// count on its navigation-completed being a failure for an error reply.
std::optional<WebErrorStatus> web_error_status_for_http(unsigned code);

// A main-frame navigation without a reply for this long is stopped and fails with WebErrorStatus::Timeout.
inline constexpr std::chrono::seconds response_timeout_bound{30};
// response_timeout_bound; a test build takes a positive VELKO_TEST_RESPONSE_TIMEOUT_MS in its
// place, so that its tests need not sit through the real bound. Any thread.
std::chrono::milliseconds response_timeout();

// Who shows a page for a failed navigation: the engine, or the web view's navigation-completed
// handlers (the built-in error page switched off).
enum class ErrorPage { BuiltIn, Handlers };

enum class AfterCrash {
    Reload,         // load the page again now
    ReportFailure,  // a failed navigation with crash_status: the handlers show their page
    LoadStartLater, // load the window's start address at calm_at, or when it gains the focus
};
inline constexpr WebErrorStatus crash_status = WebErrorStatus::UnexpectedError;

// A web process that dies is replaced and its page loaded again, but not in a loop: at most `limit`
// reloads within `span`. Past that no window stays dead: one whose handlers show failures is told of
// a failed navigation, any other loads its start address again once the limit allows.
class CrashReloads {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int limit = 3;
    static constexpr std::chrono::seconds span{60};

    // The window's web process died at `now`.
    AfterCrash died(Clock::time_point now, ErrorPage error_page);
    // The web process died at `now`: true when the page may be loaded again now, which counts.
    bool may_reload(Clock::time_point now);
    // After may_reload said no: when it will say yes again.
    Clock::time_point calm_at() const;

private:
    std::deque<Clock::time_point> m_reloads;
};

} // namespace velko::framework::detail
