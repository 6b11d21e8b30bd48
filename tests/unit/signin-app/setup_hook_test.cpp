// The sign-in steps of the set-up hook, on the headless backend with the shell's own context: the
// hand-off and its baseline before the main window, then the focus listener and the watcher.
#include "velko/shell/app_setup.hpp"

#include "headless_shell.hpp"
#include "signin_env.hpp"
#include "velko/commands/command_table.hpp"
#include "velko/context/app_context.hpp"
#include "velko/signin_app/last_seen.hpp"
#include "velko/signin_app/watcher.hpp"

namespace velko::signin_app {
namespace {

using signin_test::watcher_thread_runs;
using testing::Contains;
using testing::IsEmpty;

const std::string k_start = "https://panel.example/app/other";

class SetupHookSigninTest : public SigninEnv {
protected:
    void TearDown() override {
        m_app.reset();
        // A watcher of this test ends at its next check, now that its window is gone.
        EXPECT_TRUE(eventually([] { return !watcher_thread_runs(); }));
        SigninEnv::TearDown();
    }
    std::vector<std::string> start() {
        framework::Builder builder;
        builder.invoke_handler([](framework::Invocation) { return false; })
            .setup([](framework::AppHandle app) {
                return shell::app_setup(app, {"Kestrel", k_start});
            });
        auto lines = log_lines_of([&] {
            auto app = framework::HeadlessApp::start(
                std::move(builder), context::build_app_context(context::EmbeddedAssetTable::builtin(),
                                                               commands::granted_command_names()));
            ASSERT_TRUE(app) << app.error();
            m_app = std::move(*app);
        });
        // The main window's first navigation ends later on the loop, as a real engine's does.
        EXPECT_TRUE(eventually([&] { return !m_app->window_state("main")->url.empty(); }));
        return lines;
    }
    std::vector<std::string> main_operations() { return m_app->window_state("main")->operations; }

    std::unique_ptr<framework::HeadlessApp> m_app;
};

TEST_F(SetupHookSigninTest, WithSharedSignInOnTheShellFollowsSignOuts) {
    set_marker("1234\n");
    last_seen_signout = 0;
    auto lines = start();
    EXPECT_THAT(lines, Contains("[velko-signin] start: own sign-in (no-record)"));
    EXPECT_EQ(last_seen_signout.load(), 1234);
    EXPECT_EQ(m_app->window_state("main")->url, k_start);
    EXPECT_TRUE(eventually(watcher_thread_runs));

    set_marker("2000\n");
    m_app->simulate_focus("main", false);
    m_app->simulate_focus("main", true);
    EXPECT_THAT(main_operations(), Contains("navigate " + k_start));
    EXPECT_EQ(last_seen_signout.load(), 2000);
}

TEST_F(SetupHookSigninTest, WithSharedSignInOffNothingFollows) {
    m_env.set("VELKO_SHARED_SIGNIN", "0");
    set_marker("1234\n");
    last_seen_signout = 0;
    auto lines = start();
    EXPECT_THAT(lines, Contains("[velko-signin] start: off"));
    EXPECT_EQ(last_seen_signout.load(), 0) << "no baseline";
    EXPECT_FALSE(lock_file_exists());

    set_marker("2000\n");
    m_app->simulate_focus("main", false);
    m_app->simulate_focus("main", true);
    // Longer than one watcher interval.
    std::this_thread::sleep_for(2 * signout_check_interval);
    EXPECT_THAT(main_operations(), IsEmpty());
    EXPECT_FALSE(watcher_thread_runs());
}

} // namespace
} // namespace velko::signin_app
