// A window's rules as the core applies them, seen through the headless backend: crash reloads,
// loads that wait for clearing, the navigation-completed handlers, repeated placements, and the
// thread the web view may be used on.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "test_app.hpp"
#include "velko/framework/headless.hpp"

using namespace velko::framework;
using namespace velko::framework::testing;
using namespace std::chrono_literals;

namespace {

// A std::string, so that "navigate " + start_address joins the two; with the plain character
// pointer that expression would not compile.
const std::string start_address = granted_origin;

// What one navigation-completed handler was told, in order. The handler writes on the
// application's thread while the test reads on its own, so access to the list goes through the
// mutex.
struct Outcomes {
    std::mutex mutex;
    std::vector<NavigationCompleted> seen;
    // Returns a copy made under the lock, so the test can index it while handlers go on recording.
    // The list itself stays as it is; clear() is what empties it.
    std::vector<NavigationCompleted> taken() {
        std::lock_guard lock(mutex);
        return seen;
    }
    void clear() {
        std::lock_guard lock(mutex);
        seen.clear();
    }
};

// A headless application with the window "main" on the granted origin, its first document loaded;
// with `handlers`, the engine's error page off and two navigation-completed handlers that record
// what they are told.
struct Fixture {
    std::unique_ptr<HeadlessApp> app;
    Outcomes first, second;

    // The setup closure keeps `this`, and the handlers keep pointers to `first` and `second`, so a
    // Fixture must stay at the address it was built at.
    explicit Fixture(bool handlers = false) {
        Builder builder;
        builder.setup([this, handlers](AppHandle handle) -> velko::Result<void> {
            auto built = handle.build_window(window_at("main"));
            if (!built) return velko::fail(built.error());
            if (!handlers) return {};
            return built->webview().with_webview([this](PlatformWebView& view) {
                // Turning the engine's page off marks the handlers as the ones that show failures.
                // That choice decides what happens past the crash limit and after a failed
                // navigation.
                view.set_builtin_error_page_enabled(false);
                for (Outcomes* outcomes : {&first, &second})
                    view.add_navigation_completed(
                        [outcomes](PlatformWebView&, const NavigationCompleted& done) {
                            std::lock_guard lock(outcomes->mutex);
                            outcomes->seen.push_back(done);
                        });
            });
        });
        app = HeadlessApp::start(std::move(builder), context_granting({})).value();
        // The first load ends on the application's loop, so its URL is polled for, up to 200 times
        // with a pause of a millisecond.
        for (int i = 0; i < 200 && app->window_state("main")->url.empty(); ++i)
            std::this_thread::sleep_for(1ms);
        // Leaves the first load out of what the tests compare: its operations fall before the
        // mark, and its outcomes are dropped from both lists.
        mark();
        for (Outcomes* outcomes : {&first, &second})
            outcomes->clear();
    }

    WebView webview() const { return app->handle().get_window("main")->webview(); }
    // The operations since the last mark.
    std::vector<std::string> operations() {
        // Both iterators must come from one copy of the list, since each window_state call gives
        // its own answer. With the mark at 4 and 6 operations recorded, the last two are returned.
        // Reading does not move the mark, so a second call gives them again.
        auto all = app->window_state("main")->operations;
        return {all.begin() + static_cast<std::ptrdiff_t>(m_mark), all.end()};
    }
    void mark() { m_mark = app->window_state("main")->operations.size(); }

private:
    std::size_t m_mark = 0;
};

using Ops = std::vector<std::string>;

TEST(CoreWindowRules, ADeadWebProcessIsReloadedThreeTimesThenTheStartAddressComesBackAtTheFocusOrLater) {
    enum class Then { Wait, Focus, Navigate };
    struct Case {
        const char* name;
        Then then;
        // What is loaded up to 59 s after the fourth death, and then between 59 s and 61 s. The
        // two times lie on either side of the minute after which reloads are allowed again.
        Ops at_59s, at_61s;
    };
    const Case cases[] = {
        {"the calm time passes", Then::Wait, {}, {"navigate " + start_address}},
        // At the focus at once, and the calm time then has nothing left to do.
        {"the window gains the focus", Then::Focus, {"navigate " + start_address}, {}},
        // A page given meanwhile makes the window alive again: the start address stays away.
        {"another page is loaded", Then::Navigate, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The simulated clock is not advanced between the deaths, so the three reloads count
        // within the same minute and use up the limit.
        for (int death = 1; death <= 3; ++death) {
            f.app->simulate_web_process_death("main");
            EXPECT_EQ(f.operations(), (Ops{"reload"})) << "death " << death;
            f.mark();
        }
        // The fourth death is past the limit: nothing is loaded now, and the start address is left
        // for the focus or the calm time, whichever comes first.
        f.app->simulate_web_process_death("main");
        EXPECT_EQ(f.operations(), Ops{});
        if (c.then == Then::Focus) f.app->simulate_focus("main", true);
        if (c.then == Then::Navigate) f.app->simulate_navigation("main", "https://app.velko.example/other");
        f.app->advance_clock(59s);
        EXPECT_EQ(f.operations(), c.at_59s);
        f.mark();
        // 59 s and 2 s make 61 s, just past the calm time. In the waiting case the start address
        // loads in this step; after a focus it has already been loaded, and after another page it
        // is no longer due.
        f.app->advance_clock(2s);
        EXPECT_EQ(f.operations(), c.at_61s);
        f.mark();
        // Once is enough: neither a later focus nor more time load it again.
        f.app->simulate_focus("main", false);
        // The focus is taken away first, so that this call is a real gain of focus. With the 120 s
        // that follow, both triggers for the start address are tried once more.
        f.app->simulate_focus("main", true);
        f.app->advance_clock(120s);
        EXPECT_EQ(f.operations(), Ops{});
    }
}

TEST(CoreWindowRules, PastTheCrashLimitAWindowWhoseHandlersShowFailuresIsToldOfOne) {
    Fixture f(true);
    for (int death = 1; death <= 3; ++death)
        f.app->simulate_web_process_death("main");
    f.app->simulate_web_process_death("main");
    // The focus and the long wait are the two things that bring the start address back in a window
    // with the engine's page. Here neither may add an operation.
    f.app->simulate_focus("main", true);
    f.app->advance_clock(120s);
    // Three reloads and their navigations, then the failure, and nothing loaded for it.
    EXPECT_EQ(f.operations(), (Ops{"reload", "reload", "reload"}));
    for (Outcomes* outcomes : {&f.first, &f.second}) {
        auto seen = outcomes->taken();
        // Three successful reloads and one reported failure make four. The check is fatal because
        // the lines below index up to seen[3].
        ASSERT_EQ(seen.size(), 4u);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(seen[i].is_success) << i;
        EXPECT_FALSE(seen[3].is_success);
        EXPECT_EQ(seen[3].web_error_status, static_cast<int>(WebErrorStatus::UnexpectedError));
    }
}

TEST(CoreWindowRules, EachNavigationReachesEveryHandlerOnceAndTheEnginePageOnlyWithoutThem) {
    for (bool handlers : {false, true}) {
        SCOPED_TRACE(handlers ? "handlers show failures" : "the engine's page");
        Fixture f(handlers);
        // This navigation fails and the next one succeeds, so a handler must see two outcomes in
        // that order, and the engine's page can be due for the first one at most.
        f.app->simulate_navigation("main", "https://app.velko.example/a",
                                   WebErrorStatus::HostNameNotResolved);
        f.app->simulate_navigation("main", "https://app.velko.example/b");
        (void)f.app->window_state("main"); // the navigations end on the loop, before this answers
        EXPECT_EQ(f.operations(), handlers ? Ops{} : Ops{"error_page"});
        EXPECT_EQ(f.app->window_state("main")->url, "https://app.velko.example/b");
        EXPECT_EQ(f.app->window_state("main")->builtin_error_page, !handlers);
        if (!handlers) continue;
        for (Outcomes* outcomes : {&f.first, &f.second}) {
            auto seen = outcomes->taken();
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_FALSE(seen[0].is_success);
            EXPECT_EQ(seen[0].web_error_status, static_cast<int>(WebErrorStatus::HostNameNotResolved));
            EXPECT_TRUE(seen[1].is_success);
            EXPECT_EQ(seen[1].web_error_status, 0);
        }
    }
}

TEST(CoreWindowRules, ALoadWaitsUntilClearingIsDoneAndTheLastOneAskedForWins) {
    struct Case {
        const char* name;
        // The loads are asked for in this order while clearing is held, and `after` is what may be
        // recorded once it is released. For "a", a reload and "b", that is the navigation to "b"
        // alone.
        std::vector<std::string> loads; // URLs; "" is a reload
        Ops after;
    };
    const Case cases[] = {
        {"navigate", {"https://app.velko.example/a"}, {"navigate https://app.velko.example/a"}},
        {"reload", {""}, {"reload"}},
        {"the last of several",
         {"https://app.velko.example/a", "", "https://app.velko.example/b"},
         {"navigate https://app.velko.example/b"}},
        {"nothing asked for", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto webview = f.webview();
        // Clearing has to be held before it is started; otherwise it could be done before the
        // loads are asked for, and they would have nothing to wait for.
        f.app->hold_clearing("main", true);
        ASSERT_TRUE(webview.clear_all_browsing_data());
        for (const auto& load : c.loads)
            ASSERT_TRUE(load.empty() ? webview.reload()
                                     : webview.navigate(velko::platform::Url::parse(load).value()));
        // The calls above succeeded, yet no load is recorded: success here means that the load was
        // accepted, not that it has begun.
        EXPECT_EQ(f.operations(), (Ops{"clear_all_browsing_data"}));
        f.mark();
        f.app->hold_clearing("main", false);
        EXPECT_EQ(f.operations(), c.after);
        f.mark();
        // Once it is done, a load goes at once.
        ASSERT_TRUE(webview.reload());
        EXPECT_EQ(f.operations(), (Ops{"reload"}));
    }
}

TEST(CoreWindowRules, ALoadWaitsForEveryClearingStillRunning) {
    Fixture f;
    auto webview = f.webview();
    f.app->hold_clearing("main", true);
    ASSERT_TRUE(webview.clear_all_browsing_data());
    f.app->hold_clearing("main", false);
    // The second clearing starts under a hold of its own, after the first hold was released. The
    // load asked for next has to stay back until this hold ends too, so the list grows from two
    // entries to three only after the last release.
    f.app->hold_clearing("main", true);
    ASSERT_TRUE(webview.clear_all_browsing_data());
    ASSERT_TRUE(webview.navigate(velko::platform::Url::parse("https://app.velko.example/a").value()));
    EXPECT_EQ(f.operations(), (Ops{"clear_all_browsing_data", "clear_all_browsing_data"}));
    f.app->hold_clearing("main", false);
    EXPECT_EQ(f.operations(), (Ops{"clear_all_browsing_data", "clear_all_browsing_data",
                                   "navigate https://app.velko.example/a"}));
}

TEST(CoreWindowRules, RepeatedPlacementsAreNoEvents) {
    Fixture f;
    auto window = f.app->handle().get_window("main").value();
    std::mutex mutex;
    std::vector<std::string> events;
    // The handler takes the same mutex as the test. Sizes are written with std::to_string, which
    // prints six decimals, so a width of 800 reads "800.000000" in the expected texts.
    ASSERT_TRUE(window.on_window_event([&](const WindowEvent& event) {
        std::lock_guard lock(mutex);
        if (event.kind == WindowEvent::Kind::Resized)
            events.push_back("resized " + std::to_string(event.size.width) + "x" +
                             std::to_string(event.size.height));
        if (event.kind == WindowEvent::Kind::Moved) events.push_back("moved");
    }));
    struct Step {
        LogicalSize size;
        std::pair<int, int> position;
        std::vector<std::string> events;
    };
    // The steps build on each other and their order matters: a row lists what changed from the
    // placement before it. The first row reports no move, since (0, 0) is not news, and 800.4
    // after 800 is no resize because both are 800 in whole pixels.
    const Step steps[] = {
        {{800, 600}, {0, 0}, {"resized 800.000000x600.000000"}}, // the first placement is news
        {{800, 600}, {0, 0}, {}},
        {{800, 600}, {10, 20}, {"moved"}},
        {{800, 600}, {10, 20}, {}},
        {{800.4, 600}, {10, 20}, {}}, // the same in whole pixels
        {{640, 480}, {30, 40}, {"resized 640.000000x480.000000", "moved"}},
        {{640, 480}, {30, 40}, {}},
    };
    for (const auto& step : steps) {
        {
            // The lock ends with this block, before the placement is simulated. Held across that
            // call, it would block the handler, which needs the same mutex, and the test could
            // hang.
            std::lock_guard lock(mutex);
            events.clear();
        }
        f.app->simulate_configure("main", step.size, step.position);
        std::lock_guard lock(mutex);
        EXPECT_EQ(events, step.events) << step.size.width << "x" << step.size.height << " at "
                                       << step.position.first << "," << step.position.second;
    }
    // A size the application sets is held to the same rule.
    ASSERT_TRUE(window.set_size({1024, 768}));
    // The second call repeats the first, so one event is expected from the two. The last step
    // above left the list empty, so nothing else can be in it.
    ASSERT_TRUE(window.set_size({1024, 768}));
    (void)f.app->window_state("main");
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<std::string>{"resized 1024.000000x768.000000"}));
}

TEST(CoreWindowRulesDeathTest, TheWebViewIsUsedOnTheMainThreadOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Ways to use the view, put behind one signature so that the same check can run on each. None
    // of them may get past the thread check.
    const std::function<void(PlatformWebView&)> uses[] = {
        [](PlatformWebView& view) { view.set_builtin_error_page_enabled(false); },
        [](PlatformWebView& view) {
            view.add_navigation_completed([](PlatformWebView&, const NavigationCompleted&) {});
        },
        [](PlatformWebView& view) { (void)view.navigate_to_string("<p>x</p>"); },
        [](PlatformWebView& view) { (void)view.native(); },
    };
    for (const auto& use : uses) {
        // The application is built inside the statement, so it and its threads exist in the child
        // process alone, and every use gets a fresh one.
        EXPECT_DEATH(
            {
                Fixture f;
                PlatformWebView* kept = nullptr;
                std::promise<void> handed;
                ASSERT_TRUE(f.webview().with_webview([&](PlatformWebView& view) {
                    // The pointer is carried out of the closure on purpose, so that the view is
                    // used on the test's thread instead of the application's main thread. The
                    // promise makes sure it is set before it is used.
                    kept = &view;
                    handed.set_value();
                }));
                handed.get_future().wait();
                use(*kept);
            },
            "called off the main thread");
    }
}

} // namespace
