// The sign-out check, its focus listener and its thread, on the headless backend.
#include "velko/signin_app/watcher.hpp"

#include "headless_shell.hpp"
#include "signin_env.hpp"
#include "velko/signin_app/last_seen.hpp"

namespace velko::signin_app {
namespace {

using signin_test::HeadlessShell;
using signin_test::watcher_thread_runs;
using testing::ElementsAre;
using testing::IsEmpty;

// Both the URL the shell opens with and the one the check reloads; the tests expect it back whole,
// query string included.
const std::string k_start = "https://panel.example/app/other?x=1";
// Compared as a whole line. It has to begin with the prefix log_lines_of filters on, or the helper
// would drop it and the list would come back empty.
const std::string k_log =
    "[velko-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

// Every test starts level, marker and last seen value both 1000, so a check has nothing to do
// until the test writes a higher marker.
class WatcherTest : public SigninEnv {
protected:
    void SetUp() override {
        SigninEnv::SetUp();
        // This value lives outside the fixture and keeps what the previous test left. After a test
        // that ended at 3000, a marker of 2000 would no longer count as new.
        last_seen_signout = 1000;
        set_marker("1000\n");
    }
    bool tick() { return signin_watch_tick(m_shell.window("main"), k_start); }
    std::vector<std::string> main_operations() { return m_shell.operations("main"); }

    HeadlessShell m_shell{k_start};
};

TEST_F(WatcherTest, OnlyAMarkerAboveTheLastSeenValueClearsAndReloads) {
    struct Case {
        const char* name;
        std::optional<std::string> marker; // none: the file is removed
        std::int64_t last_seen;
        bool acts;
    };
    const std::vector<Case> cases = {
        {"unchanged", "1000\n", 1000, false},
        {"lowered", "999", 1000, false},
        {"removed", std::nullopt, 1000, false},
        {"unreadable", "12 34", 1000, false},
        {"raised by another shell", "2000\n", 1000, true},
        {"no marker, last seen negative", std::nullopt, -5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share one directory, so the marker of the previous case must go first; a case
        // without a marker depends on it.
        std::filesystem::remove(dir() / "signed-out-at");
        if (c.marker) set_marker(*c.marker);
        last_seen_signout = c.last_seen;
        // The shell keeps recording across cases, so only the operations added after this count
        // belong to the current one.
        auto before = main_operations().size();
        bool answered = false;
        auto lines = log_lines_of([&] { answered = tick(); });
        // True means that watching goes on, not that a sign-out was found, so idle cases expect it
        // too.
        EXPECT_TRUE(answered);
        auto operations = main_operations();
        std::vector<std::string> added(operations.begin() + static_cast<std::ptrdiff_t>(before),
                                       operations.end());
        if (c.acts) {
            EXPECT_THAT(lines, ElementsAre(k_log));
            EXPECT_THAT(added, ElementsAre("clear_all_browsing_data", "navigate " + k_start));
            // Compared with the reader's own answer instead of a literal, which covers both the
            // 2000 marker and the missing one.
            EXPECT_EQ(last_seen_signout.load(), signin::read_signed_out_at(dir()));
        } else {
            EXPECT_THAT(lines, IsEmpty());
            EXPECT_THAT(added, IsEmpty());
            // A lowered marker must not pull the value down: after reading 999 it stays 1000.
            EXPECT_EQ(last_seen_signout.load(), c.last_seen);
        }
    }
    EXPECT_THAT(m_shell.operations("velko-battle-1"), IsEmpty()) << "further windows are not followed";
}

TEST_F(WatcherTest, ASignOutIsActedOnOnce) {
    set_marker("2000\n");
    EXPECT_TRUE(tick());
    // The first check moved the last seen value from 1000 to 2000, so this one compares 2000 with
    // 2000 and adds nothing.
    EXPECT_TRUE(tick());
    EXPECT_THAT(main_operations(), ElementsAre("clear_all_browsing_data", "navigate " + k_start));
    EXPECT_EQ(last_seen_signout.load(), 2000);
}

TEST_F(WatcherTest, AStartUrlThatDoesNotParseIsNotLoaded) {
    set_marker("2000\n");
    EXPECT_TRUE(signin_watch_tick(m_shell.window("main"), "not a URL"));
    // The clearing does not depend on the URL, and the sign-out still counts as seen, so later
    // checks will not repeat it.
    EXPECT_THAT(main_operations(), ElementsAre("clear_all_browsing_data"));
    EXPECT_EQ(last_seen_signout.load(), 2000);
}

TEST_F(WatcherTest, AClosedMainWindowEndsTheChecks) {
    auto main_window = m_shell.window("main");
    m_shell.app().simulate_close("main");
    ASSERT_TRUE(eventually([&] { return !main_window.is_open(); }));
    // The marker is still 1000 here, so the false answer comes from the closed window alone.
    EXPECT_FALSE(signin_watch_tick(main_window, k_start));
    set_marker("2000\n");
    EXPECT_FALSE(signin_watch_tick(main_window, k_start)) << "the reload is refused";
    EXPECT_EQ(last_seen_signout.load(), 2000);
}

TEST_F(WatcherTest, GainingTheFocusChecksLosingItDoesNot) {
    auto main_window = m_shell.window("main");
    ASSERT_TRUE(main_window.on_window_event([main_window](const framework::WindowEvent& event) {
        on_main_window_event(main_window, k_start, event);
    }));
    set_marker("2000\n");
    m_shell.app().simulate_focus("main", false);
    m_shell.app().simulate_navigation("main", k_start); // a round trip through the loop
    // Without the round trip above, this could pass merely because the focus loss had not been
    // handled yet.
    EXPECT_THAT(main_operations(), IsEmpty());
    m_shell.app().simulate_focus("main", true);
    EXPECT_TRUE(eventually([&] { return main_operations().size() == 2; }));
    EXPECT_THAT(main_operations(), ElementsAre("clear_all_browsing_data", "navigate " + k_start));
}

TEST_F(WatcherTest, TheWatcherFollowsUntilTheMainWindowCloses) {
    follow_signouts(m_shell.window("main"), k_start);
    EXPECT_TRUE(eventually(watcher_thread_runs));

    // The focus listener acts at once, well before the thread's first check.
    set_marker("2000\n");
    m_shell.app().simulate_focus("main", true);
    m_shell.app().simulate_focus("main", false);
    m_shell.app().simulate_focus("main", true);
    EXPECT_THAT(main_operations(), ElementsAre("clear_all_browsing_data", "navigate " + k_start));

    // The thread finds the next sign-out by itself.
    set_marker("3000\n");
    // No focus change follows the new marker, so the thread has to find it: two operations from
    // before plus another clear and navigate make four.
    EXPECT_TRUE(eventually([&] { return main_operations().size() == 4; }));
    EXPECT_EQ(last_seen_signout.load(), 3000);

    m_shell.app().simulate_close("main");
    EXPECT_TRUE(eventually([] { return !watcher_thread_runs(); }));
}

TEST_F(WatcherTest, AMainThreadBusyBeyondTheQueryBoundOnlyDelaysTheChecks) {
    follow_signouts(m_shell.window("main"), k_start);
    ASSERT_TRUE(eventually(watcher_thread_runs));
    // The thread's next check waits for the main thread's answer and gets none within the bound.
    std::atomic<bool> busy_done{false};
    ASSERT_TRUE(m_shell.window("main").webview().with_webview([&busy_done](framework::PlatformWebView&) {
        // A check that starts within one interval gives up after query_timeout, at the latest one
        // interval before this sleep ends, so its query surely goes unanswered.
        std::this_thread::sleep_for(framework::query_timeout + 2 * signout_check_interval);
        busy_done = true;
    }));
    ASSERT_TRUE(eventually([&] { return busy_done.load(); }, framework::query_timeout * 2));

    // Written only once the main thread is free again, so the two operations below show that the
    // thread outlived the unanswered query; only closing the window is expected to end it.
    set_marker("2000\n");
    EXPECT_TRUE(eventually([&] { return main_operations().size() == 2; }))
        << "the watcher still follows sign-outs";
    EXPECT_THAT(main_operations(), ElementsAre("clear_all_browsing_data", "navigate " + k_start));
    EXPECT_TRUE(watcher_thread_runs());
    m_shell.app().simulate_close("main");
    EXPECT_TRUE(eventually([] { return !watcher_thread_runs(); }));
}

} // namespace
} // namespace velko::signin_app
