// The framework with its GTK backend, end to end: real windows under Xvfb, pages from a loopback
// HTTPS server, calls through the real channel.
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "../support/webview_test.hpp"
#include "velko/framework/app.hpp"
#include "velko/framework/plugins.hpp"
#include "velko/platform/environment.hpp"

namespace fw = velko::framework;
using namespace velko::e2e;
using velko::platform::Url;

namespace {

// Also names the data directory: the cookie test looks for its store under this name in the XDG
// data home.
constexpr const char* identifier = "io.velko.framework-e2e";
// Set by main once the server listens. Both page() and context() build addresses from it, so
// neither may be called before that.
int g_port = 0;

std::string page(const std::string& name) {
    return "https://localhost:" + std::to_string(g_port) + "/" + name;
}

// The label decides which grants apply to the window, so a test picks it for the rights it wants.
// An address that does not parse makes value() throw.
fw::WindowSettings settings(std::string label, const std::string& url) {
    fw::WindowSettings s;
    s.label = std::move(label);
    s.title = "velko e2e";
    s.inner_size = fw::LogicalSize{900, 700};
    s.page = fw::WebViewUrl::external(Url::parse(url).value());
    return s;
}

class MapAssets final : public fw::AssetTable {
public:
    // The body carries data-from="assets", by which a test can tell this page from one the HTTPS
    // server sent. Any other key gives no asset.
    std::optional<std::string> get(std::string_view key) const override {
        if (key == "/index.html")
            return std::string("<!doctype html><html><body data-from=\"assets\" "
                               "style=\"background:#2f8f5b\"></body></html>");
        return std::nullopt;
    }
    void
    for_each(const std::function<void(std::string_view, std::span<const std::uint8_t>)>&) const override {}
};

// Builds the rights that the tests probe. A command missing from the table is refused before any
// handler sees it, while "nope" is granted on purpose, so that its call gets through and fails for
// want of a handler.
fw::AppContext context() {
    fw::AppContext ctx;
    ctx.config.identifier = identifier;
    ctx.config.product_name = "Velko-e2e";
    ctx.package.name = "velko-e2e";
    ctx.package.version = fw::SemVer::parse("1.0.0").value();
    ctx.assets = std::make_shared<MapAssets>();
    ctx.global_page_api_scripts = {fw::global_page_api_script()};
    std::string origin = "https://localhost:" + std::to_string(g_port);
    for (const char* key :
         {"echo", "nope", "plugin:event|listen", "plugin:event|unlisten", "plugin:app|name"}) {
        // Each command gets two grants, one for the test server's origin (local is 0) and one for
        // the app's own content (local is 1). The five commands thus make ten grants in all.
        for (int local = 0; local < 2; ++local) {
            fw::GrantOrigin grant_origin = fw::LocalOrigin{};
            if (!local) grant_origin = fw::UrlPattern::compile(origin).value();
            // Origin and label must both fit: "main" and "e2e-events" are covered here,
            // "velko-game" is not.
            ctx.capabilities.allowed[key].push_back(
                fw::CommandGrant{std::move(grant_origin), {"main", "e2e-*"}, {}, std::nullopt});
        }
    }
    return ctx;
}

// `invoke` in the page, as a text: "resolved: <json>" or "rejected: <text>".
std::string invoke_script(const std::string& command, const std::string& args = "{}") {
    // The command is quoted as a JSON string, but args goes in as raw JavaScript, so a caller may
    // write any expression, such as {a: [1, 'x']}. Both outcomes of the promise become a text, so
    // a refused call still counts as a script that ran and its message can be compared.
    return "return await window.__VELKO_NATIVE__.core.invoke(" + nlohmann::json(command).dump() + ", " +
           args + ").then(v => 'resolved: ' + JSON.stringify(v), e => 'rejected: ' + e);";
}

TEST(FrameworkE2E, InvokeGetsItsJsonReply) {
    auto window = open_window(settings("main", page("page.html")));
    ASSERT_TRUE(window) << window.error();
    // Must come after the assertion, since dereferencing a window that failed to open is
    // undefined.
    ClosesAtEnd closes_window{*window};
    auto echoed = run_js_and_wait(*window, invoke_script("echo", "{a: [1, 'x'], b: null, c: 'ك'}"));
    ASSERT_TRUE(echoed) << echoed.error();
    EXPECT_EQ(*echoed, R"(resolved: {"a":[1,"x"],"b":null,"c":"ك"})");
    // The reply is the configured product name, "Velko-e2e", and not the package name, which
    // differs only in its capital letter.
    EXPECT_EQ(run_js_and_wait(*window, invoke_script("plugin:app|name")).value(), R"(resolved: "Velko-e2e")");
    // The two refusals come from different stages: "nope" passes the grants and main's handler
    // returns false for it, whereas "not_granted" has no grant at all.
    EXPECT_EQ(run_js_and_wait(*window, invoke_script("nope")).value(), "rejected: command nope not found");
    EXPECT_EQ(run_js_and_wait(*window, invoke_script("not_granted")).value(),
              "rejected: Command not_granted not allowed by ACL");
}

TEST(FrameworkE2E, AWindowOutsideTheGrantsIsRefused) {
    // Page and origin are the same as in the test before; only the label differs, so the refusal
    // can come from nothing else.
    auto window = open_window(settings("velko-game", page("page.html")));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    EXPECT_EQ(run_js_and_wait(*window, invoke_script("echo")).value(),
              "rejected: Command echo not allowed by ACL");
}

TEST(FrameworkE2E, LongStringsArriveWhole) {
    auto window = open_window(settings("main", page("page.html")));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    // Long strings travel beside the call's text, but for one with a lone surrogate, which stays in
    // it and arrives with U+FFFD.
    auto checked = run_js_and_wait(*window, R"(
        const long = 'a'.repeat(70000) + 'é😀\u0000\n"' + 'b'.repeat(10);
        const lone = 'c'.repeat(70000) + '\ud83d';
        const got = await window.__VELKO_NATIVE__.core.invoke('echo',
            {long, list: [long, {deep: long}], lone, short: 'x'});
        const whole = await window.__VELKO_NATIVE__.core.invoke('echo', long);
        return [got.long === long, got.list[0] === long, got.list[1].deep === long, got.short,
                got.lone === 'c'.repeat(70000) + '\ufffd', whole === long].join(' ');)");
    ASSERT_TRUE(checked) << checked.error();
    // The fourth word is the short string itself, not the result of a comparison; the other five
    // are comparisons made in the page, which keeps the long strings out of the script's result.
    EXPECT_EQ(*checked, "true true true x true true");
}

TEST(FrameworkE2E, ACrossOriginFrameCanCallNothing) {
    auto window = open_window(settings("main", page("iframe.html")));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    auto report = wait_for_message(*window);
    ASSERT_TRUE(report) << report.error();
    // The first two values show that the frame lacks the API objects, and the last that a call
    // made without them is refused with the same text as a window without grants gets.
    EXPECT_EQ((*report)["native"], "undefined");
    EXPECT_EQ((*report)["ipc"], "undefined");
    EXPECT_EQ((*report)["parent"], "blocked");
    EXPECT_EQ((*report)["direct"], "Command echo not allowed by ACL");
    // The top-level document of the same window still may.
    EXPECT_EQ(run_js_and_wait(*window, invoke_script("echo", "{}")).value(), "resolved: {}");
}

TEST(FrameworkE2E, AnEventReachesThePage) {
    auto window = open_window(settings("e2e-events", page("page.html")));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    auto listening = run_js_and_wait(*window, R"(
        await window.__VELKO_NATIVE__.event.listen('velko://e2e', e =>
            window.webkit.messageHandlers.velko_test.postMessage({event: e.event, payload: e.payload}));
        return true;)");
    ASSERT_TRUE(listening) << listening.error();
    // Emitted only after the script above has returned, and that script awaits listen(). Without
    // this order the event could go out before the page has a listener, and the wait below would
    // find no message.
    ASSERT_TRUE(app().emit("velko://e2e", {{"received", 3}, {"total", 0}, {"percent", -1}}));
    auto got = wait_for_message(*window);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["event"], "velko://e2e");
    // The keys come out sorted because nlohmann::json keeps objects in key order, so the text
    // differs from the order in which the payload was written.
    EXPECT_EQ((*got)["payload"].dump(), R"({"percent":-1,"received":3,"total":0})");
}

TEST(FrameworkE2E, TheOwnContentIsServedAndIsTheLocalOrigin) {
    fw::WindowSettings s = settings("main", page("page.html"));
    s.page = fw::WebViewUrl::app("index.html");
    auto window = open_window(std::move(s));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    EXPECT_EQ(run_js_and_wait(*window, "return document.body.dataset.from + ' ' + location.href;").value(),
              "assets velko-app://localhost/index.html");
    EXPECT_EQ(run_js_and_wait(*window, invoke_script("echo", "{local: true}")).value(),
              R"(resolved: {"local":true})");
}

TEST(FrameworkE2E, AScreenshotShowsThePage) {
    fw::WindowSettings s = settings("main", page("page.html"));
    // The share is measured over the whole screen, so the window has to fill it for the 0.3
    // threshold to mean anything.
    s.maximized = true;
    auto window = open_window(std::move(s));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    double share = 0;
    // A finished load need not be painted yet, so the screen is sampled up to 50 times, 100 ms
    // apart, and the loop ends early once the colour covers enough.
    for (int i = 0; i < 50 && share < 0.3; ++i) {
        std::this_thread::sleep_for(100ms);
        auto measured = screen_share_of_colour("#2f8f5b");
        ASSERT_TRUE(measured) << measured.error();
        share = *measured;
    }
    EXPECT_GT(share, 0.3) << "the page's green covers too little of the screen";
}

TEST(FrameworkE2E, FailedNavigationsReportWebErrorStatusAndAStringPageHasNoRights) {
    auto window = open_window(settings("main", page("page.html")));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    std::promise<void> shown;
    auto shown_future = shown.get_future();
    auto statuses = std::make_shared<std::vector<int>>();
    // Guards the promise, because a second set_value() on it would throw std::future_error.
    auto flag = std::make_shared<std::once_flag>();
    ASSERT_TRUE(window->webview().with_webview([statuses, flag, &shown](fw::PlatformWebView& view) {
        view.set_builtin_error_page_enabled(false);
        view.add_navigation_completed(
            [statuses, flag, &shown](fw::PlatformWebView& sender, const fw::NavigationCompleted& done) {
                // The string page loaded below completes through this same callback. Its success
                // leaves here, so it neither adds a status nor starts another page.
                if (done.is_success) return;
                statuses->push_back(done.web_error_status);
                // The first failure is only recorded. The second, from the unresolved host, brings
                // up the offline page, so both loads below are needed before the future becomes
                // ready.
                if (statuses->size() == 2) {
                    (void)sender.navigate_to_string("<!doctype html><p>offline</p>");
                    std::call_once(*flag, [&] { shown.set_value(); });
                }
            });
    }));
    auto refused = load(*window, "https://localhost:" + std::to_string(closed_port()) + "/");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the navigation failed with status 12");
    // The .invalid top-level domain is reserved and never resolves, so this load fails at the name
    // lookup, unlike the one above, which fails at the connection.
    auto unresolved = load(*window, "https://no-such-host.invalid/");
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error(), "the navigation failed with status 13");
    ASSERT_EQ(shown_future.wait_for(10s), std::future_status::ready);
    // The page shown from the string replaces the failed one.
    std::string shown_page;
    for (int i = 0; i < 50 && shown_page != "about:blank offline"; ++i) {
        std::this_thread::sleep_for(100ms);
        // A query that fails while the documents are being swapped gives an empty text, which
        // simply means another round.
        shown_page =
            run_js_and_wait(*window, "return location.href + ' ' + document.body.textContent;").value_or("");
    }
    EXPECT_EQ(shown_page, "about:blank offline");
    // The window is still labelled "main", but about:blank is neither the local origin nor the
    // server's, so the label alone gives no right.
    EXPECT_EQ(run_js_and_wait(*window, invoke_script("echo")).value(),
              "rejected: Command echo not allowed by ACL");
}

TEST(FrameworkE2E, CookiesArePersistentAndSharedByEveryWindow) {
    auto first = open_window(settings("main", page("cookies.html")));
    ASSERT_TRUE(first) << first.error();
    ClosesAtEnd closes_first{*first};
    // The max-age makes this a persistent cookie. Without it, it would be a session cookie, which
    // is not meant to outlive the browser session and would prove nothing about the store on disk.
    ASSERT_TRUE(run_js_and_wait(
        *first, "document.cookie = 'velko=1; max-age=3600; Secure'; return document.cookie;"));
    auto second = open_window(settings("e2e-second", page("cookies.html")));
    ASSERT_TRUE(second) << second.error();
    ClosesAtEnd closes_second{*second};
    EXPECT_EQ(run_js_and_wait(*second, "return document.cookie;").value(), "velko=1");
    auto store = velko::platform::xdg_data_home() / identifier / "cookies.sqlite";
    EXPECT_TRUE(std::filesystem::exists(store)) << store;

    // Clearing the browsing data clears them for every window.
    ASSERT_TRUE(first->webview().clear_all_browsing_data());
    // Cleared through the first window and checked in the second, after a fresh load, so the
    // result shows that the two share one store.
    ASSERT_TRUE(load(*second, page("cookies.html")));
    EXPECT_EQ(run_js_and_wait(*second, "return document.cookie;").value(), "");
}

TEST(FrameworkE2E, TheTestCertificateIsTrustedForTheVendorHostsOnly) {
    // The same server and certificate under an address that is no vendor host.
    auto other = HttpsServer::start(VELKO_E2E_PAGES, {}, "127.0.0.2");
    ASSERT_TRUE(other) << other.error();
    auto window = open_window(settings("main", page("page.html")));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    // On a loaded machine the engine now and then reports the refused handshake as a cancelled
    // load (status 14) instead of a certificate error; a new attempt then reports the real cause.
    int status = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto refused = load(*window, "https://127.0.0.2:" + std::to_string(other->port) + "/page.html");
        ASSERT_FALSE(refused);
        // Takes the number after the last space: "the navigation failed with status 14" gives 14.
        // An error text that does not end in a number would make stoi throw and fail the test.
        status = std::stoi(refused.error().substr(refused.error().rfind(' ') + 1));
        if (status != 14) break;
    }
    // Which certificate error is reported is left open; a value in this range is enough, and a
    // third status 14 in a row fails.
    EXPECT_GE(status, 1);
    EXPECT_LE(status, 5);
}

// After a crash: the page is back as a new document (the mark set before it is gone) at `url`.
bool page_back(const fw::Window& window, const std::string& url = page("page.html")) {
    // The pauses alone add up to five seconds, and the time the queries take comes on top. A
    // failed query counts as "not back yet", since the script may reach a view without a live
    // process.
    for (int i = 0; i < 50; ++i) {
        auto seen = run_js_and_wait(window, "return String(window.mark) + ' ' + location.href;", 1s);
        // An old document on which the mark was set would answer "1", so "undefined" shows that
        // the page was really loaded anew. Where no mark was set, only the address is tested.
        if (seen && *seen == "undefined " + url) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(FrameworkE2E, ADeadWebProcessIsReplacedAFewTimesAMinuteThenAtTheFocus) {
    auto window = open_window(settings("main", page("page.html")));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    for (int crash = 1; crash <= 3; ++crash) {
        // Set anew in every round, because the reload after the last crash has wiped it.
        ASSERT_TRUE(run_js_and_wait(*window, "window.mark = 1; return true;")) << "crash " << crash;
        // With nothing killed, the checks that follow would pass or fail for the wrong reason, so
        // the test stops here.
        ASSERT_GT(kill_web_processes(), 0);
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(page_back(*window)) << "crash " << crash;
    }
    // Another page than the start address, so that what comes back is seen to be the start address.
    ASSERT_TRUE(load(*window, page("cookies.html")));
    std::this_thread::sleep_for(250ms);
    // A fourth death within the minute is not reloaded at once...
    ASSERT_GT(kill_web_processes(), 0);
    std::this_thread::sleep_for(1s);
    // The query must fail: an answer would mean that the page had been reloaded in spite of the
    // three earlier deaths.
    EXPECT_FALSE(run_js_and_wait(*window, "return location.pathname;", 2s));
    // ...but the window does not stay dead: given the focus, it loads its start address again (the
    // fixture opens every window on an empty document).
    ASSERT_TRUE(window->hide());
    // The window was hidden first so that presenting it gives it the focus anew; a window that
    // already had the focus would see no change.
    ASSERT_TRUE(window->present());
    EXPECT_TRUE(page_back(*window, "about:blank"));
}

TEST(FrameworkE2E, PastTheCrashLimitAWindowThatHandlesFailuresIsToldOfAFailedNavigation) {
    auto window = open_window(settings("main", page("page.html")));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    auto failures = std::make_shared<std::vector<int>>();
    auto mutex = std::make_shared<std::mutex>();
    ASSERT_TRUE(window->webview().with_webview([failures, mutex](fw::PlatformWebView& view) {
        view.set_builtin_error_page_enabled(false);
        view.add_navigation_completed(
            [failures, mutex](fw::PlatformWebView&, const fw::NavigationCompleted& done) {
                std::lock_guard lock(*mutex);
                if (!done.is_success) failures->push_back(done.web_error_status);
            });
    }));
    // Four deaths within the minute, each once the page is back.
    for (int death = 1; death <= 4; ++death) {
        ASSERT_TRUE(page_back(*window)) << "death " << death;
        std::this_thread::sleep_for(250ms);
        ASSERT_GT(kill_web_processes(), 0) << "death " << death;
    }
    // Gives the first recorded status, or -1 if none has come after 50 rounds, so a missing report
    // fails the comparison instead of hanging the test.
    auto failed = [&] {
        for (int i = 0; i < 50; ++i) {
            {
                // The inner block frees the mutex before the sleep. Held through it, the lock
                // would keep the callback from adding the failure that this loop waits for.
                std::lock_guard lock(*mutex);
                if (!failures->empty()) return failures->front();
            }
            std::this_thread::sleep_for(100ms);
        }
        return -1;
    };
    EXPECT_EQ(failed(), static_cast<int>(fw::WebErrorStatus::UnexpectedError));
    // The handler's own page is not held back by the limit.
    ASSERT_TRUE(load(*window, page("page.html")));
}

TEST(FrameworkE2E, AnHttpErrorReplyIsAFailedNavigation) {
    auto window = open_window(settings("main", page("page.html")));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    // An empty outcome stands for a load that succeeds.
    struct Reply {
        const char* path;
        const char* outcome;
    };
    // The table pins the border between 399, which still succeeds, and 400, which fails. Of the
    // failing replies, only 401 and 407 have statuses of their own, 17 and 18; the others share 0.
    const Reply replies[] = {
        {"status/503?empty", "the navigation failed with status 0"},
        {"status/502?empty", "the navigation failed with status 0"},
        {"status/404", "the navigation failed with status 0"},
        {"status/500", "the navigation failed with status 0"},
        {"status/401", "the navigation failed with status 17"},
        {"status/407", "the navigation failed with status 18"},
        {"status/400", "the navigation failed with status 0"},
        {"status/200", ""},
        {"status/399", ""},
    };
    for (const auto& reply : replies) {
        auto loaded = load(*window, page(reply.path));
        EXPECT_EQ(loaded ? std::string() : loaded.error(), reply.outcome) << reply.path;
    }
    // A page shown from a string after the failure is no failure of its own.
    auto outcomes = std::make_shared<std::vector<fw::NavigationCompleted>>();
    auto mutex = std::make_shared<std::mutex>();
    ASSERT_TRUE(window->webview().with_webview([outcomes, mutex](fw::PlatformWebView& view) {
        view.set_builtin_error_page_enabled(false);
        view.add_navigation_completed(
            [outcomes, mutex](fw::PlatformWebView& sender, const fw::NavigationCompleted& done) {
                // Still held during navigate_to_string() below. As std::mutex is not recursive,
                // the string page's completion has to arrive after this callback has returned, not
                // from within that call.
                std::lock_guard lock(*mutex);
                outcomes->push_back(done);
                // Only a failure leads to the string page. If that page were itself reported as
                // failed, this would load it again and the count of two below would not hold.
                if (!done.is_success) (void)sender.navigate_to_string("<!doctype html><p>offline</p>");
            });
    }));
    EXPECT_FALSE(load(*window, page("status/503?empty")));
    for (int i = 0; i < 50; ++i) {
        {
            std::lock_guard lock(*mutex);
            if (outcomes->size() >= 2) break;
        }
        std::this_thread::sleep_for(100ms);
    }
    // Leaves time for an unwanted third outcome to arrive, which the exact count would then catch.
    std::this_thread::sleep_for(300ms);
    std::lock_guard lock(*mutex);
    // Fatal on purpose, since the two lines below index into the vector.
    ASSERT_EQ(outcomes->size(), 2u);
    EXPECT_FALSE((*outcomes)[0].is_success);
    EXPECT_TRUE((*outcomes)[1].is_success);
}

// Run with the bound shortened (VELKO_TEST_RESPONSE_TIMEOUT_MS); the normal run leaves these out.
TEST(FrameworkResponseTimeout, AServerThatNeverAnswersFailsTheNavigationWithTheTimeOutStatus) {
    auto window = open_window(settings("main", page("page.html")));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    auto hung = load(*window, page("hang"));
    // The wait has to end in an error of its own accord: the status checked next is the
    // time-out's, not that of a refused connection (12).
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error(), "the navigation failed with status 7");
    // The stopped load leaves nothing behind: the next navigation is on its own.
    EXPECT_TRUE(load(*window, page("page.html")));
}

// Two runs of this program in one session (one HOME): the first signs in, as it were, and the second
// finds the cookie and the local storage again. The normal run leaves these out.
TEST(FrameworkRestart, WritesACookieAndLocalStorage) {
    auto window = open_window(settings("main", page("cookies.html")));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    // Both values are needed, because cookies and local storage are kept apart and either could be
    // lost without the other.
    ASSERT_TRUE(run_js_and_wait(*window, "document.cookie = 'kept=yes; max-age=3600; Secure'; "
                                         "localStorage.setItem('kept', 'yes'); return true;"));
}

TEST(FrameworkRestart, FindsThemInTheNextRun) {
    auto window = open_window(settings("main", page("cookies.html")));
    ASSERT_TRUE(window) << window.error();
    ClosesAtEnd closes_window{*window};
    // Holds only if the writing test ran before in the same HOME. Cookies are not bound to a port,
    // but local storage belongs to the whole origin, so the next check also needs the port of the
    // earlier run.
    EXPECT_EQ(run_js_and_wait(*window, "return document.cookie;").value(), "kept=yes");
    EXPECT_EQ(run_js_and_wait(*window, "return localStorage.getItem('kept');").value(), "yes");
}

} // namespace

// The order matters: the server starts first, its port goes into g_port, and only then does
// context() build the grants from it and the tests their addresses.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto pages = std::filesystem::path(VELKO_E2E_PAGES);
    // Runs that must see each other's local storage share an origin, so the port too: the first
    // picks it and leaves it in this file for the next.
    int port = 0;
    std::optional<std::filesystem::path> sticky;
    if (auto file = velko::platform::env_var("VELKO_E2E_PORT_FILE")) {
        sticky = *file;
        // A file that is missing or empty leaves port at 0, so the first run needs no special
        // case.
        std::ifstream(*sticky) >> port;
    }
    auto server = HttpsServer::start(pages, {}, "127.0.0.1", port);
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    g_port = server->port;
    // Writes the port that the server really has, which on the first run is not the 0 that was
    // asked for.
    if (sticky) std::ofstream(*sticky) << g_port << "\n";
    fw::Builder builder;
    builder.invoke_handler([](fw::Invocation inv) {
        // Returning false marks the command as not handled, which the page sees as "command nope
        // not found". For "echo" the arguments go back unchanged, so a test can compare what it
        // sent with what it got.
        if (inv.command() != "echo") return false;
        inv.resolve(inv.args());
        return true;
    });
    return run_all_tests_in_app(std::move(builder), context());
}
