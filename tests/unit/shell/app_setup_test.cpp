/*
 * Runs app_setup inside a headless app and checks the main window it leaves behind: title,
 * address, sizes, start script and offline page. The fixture shapes the environment first, then
 * start hands a HookState to the hook and waits until the main window has an address. Tests read
 * the window through main_window and feed failed navigations in by hand. What the fake tool should
 * answer has to be set before start, because the boot language is already part of the window's
 * start script.
 */
#include <cstdlib>
#include <gtest/gtest.h>

#include "eventually.hpp"
#include "velko/commands/command_table.hpp"
#include "velko/context/app_context.hpp"
#include "velko/framework/headless.hpp"
#include "velko/shell/app_setup.hpp"
#include "velko/shell/offline_page.hpp"
#include "velko/shell/page_script.hpp"
#include "velko/shell/start_url.hpp"

using namespace velko::shell;
namespace fw = velko::framework;

namespace {

// A run of the set-up hook on the headless backend, with the fake `reg` first on PATH answering
// `boot_value` (none: no value in the registry) and the sign-in switch off.
class SetupHook : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset PATH is kept as empty text, since a std::string must not be built from a null
        // pointer.
        m_old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (std::string(VELKO_FAKE_BIN) + ":" + m_old_path).c_str(), 1);
        ::unsetenv("VELKO_FAKE_REG_OUTPUT");
        ::setenv("VELKO_SHARED_SIGNIN", "0", 1);
        ::setenv("LANG", "en_US.UTF-8", 1);
    }
    void TearDown() override {
        // The app is destroyed first, while the environment it was started with is still in place.
        m_app.reset();
        ::setenv("PATH", m_old_path.c_str(), 1);
        ::unsetenv("VELKO_FAKE_REG_OUTPUT");
        ::unsetenv("VELKO_SHARED_SIGNIN");
    }
    static void set_boot_value(const char* data) { ::setenv("VELKO_FAKE_REG_OUTPUT", data, 1); }
    fw::HeadlessApp& start(HookState state) {
        fw::Builder builder;
        // The handler returns false for each call, as these tests send no commands. The setup
        // lambda is mutable because it moves its captured state on into app_setup, so that state
        // is good for one run of the hook.
        builder.invoke_handler([](fw::Invocation) { return false; })
            .setup([state = std::move(state)](fw::AppHandle app) mutable {
                return app_setup(app, std::move(state));
            });
        auto app = fw::HeadlessApp::start(
            std::move(builder),
            velko::context::build_app_context(velko::context::EmbeddedAssetTable::builtin(),
                                              velko::commands::granted_command_names()));
        if (!app) ADD_FAILURE() << app.error();
        m_app = std::move(*app);
        wait_for_first_page();
        return *m_app;
    }
    // The hook only asks for the main window's first page; like a real engine's, that navigation
    // ends later on the loop, and a query sent at once can be answered before it has.
    void wait_for_first_page() {
        // Both conditions matter: the window may not exist yet, and once it does its address can
        // still be empty.
        EXPECT_TRUE(eventually([&] {
            auto state = m_app->window_state("main");
            return state && !state->url.empty();
        })) << "the main window shows no page";
    }
    // Returns a copy of the state at this moment, so call it again after each simulated
    // navigation. A missing window is recorded as a failure and gives a default state.
    fw::HeadlessApp::WindowState main_window() {
        auto state = m_app->window_state("main");
        if (!state) ADD_FAILURE() << "no main window";
        return state.value_or(fw::HeadlessApp::WindowState{});
    }

    std::string m_old_path;
    std::unique_ptr<fw::HeadlessApp> m_app;
};

const std::string k_panel(builtin_panel_url());

} // namespace

TEST_F(SetupHook, MainWindowWithEverySetting) {
    set_boot_value("1065");
    ::testing::internal::CaptureStderr();
    // Started inside the stderr capture, because the sign-in line is written while the app starts.
    start({"Kestrel", k_panel});
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[velko-signin] start: off\n"), std::string::npos) << log;

    EXPECT_EQ(m_app->window_labels(), std::vector<std::string>{"main"});
    auto window = main_window();
    EXPECT_EQ(window.title, "Kestrel");
    EXPECT_EQ(window.url, k_panel);
    EXPECT_EQ(window.inner_size, (fw::LogicalSize{1280, 800}));
    EXPECT_EQ(window.min_inner_size, (fw::LogicalSize{480, 360}));
    // No upper limit is set, so the optional size stays empty.
    EXPECT_FALSE(window.max_inner_size);
    EXPECT_TRUE(window.maximized);
    EXPECT_TRUE(window.visible);
    // The window opens maximized, and the hook must not ask for centring as well.
    EXPECT_EQ(std::count(window.operations.begin(), window.operations.end(), "center"), 0);
    ASSERT_FALSE(window.document_start_scripts.empty());
    // Compared whole, so the order is held to: the address, the boot language, then the page
    // script that follows them. The registry data 1065 turns into "fa" here.
    EXPECT_EQ(window.document_start_scripts.back(), "window.__VK_PANEL_URL=\"" + k_panel +
                                                        "\";\nwindow.__VK_BOOT_LANG=\"fa\";\n" +
                                                        std::string(page_script()));
}

TEST_F(SetupHook, NoBootLanguageIsAnEmptyText) {
    start({"Kestrel", k_panel});
    // With no registry value the global is still written, as an empty text, rather than left out.
    EXPECT_NE(main_window().document_start_scripts.back().find("window.__VK_BOOT_LANG=\"\";\n"),
              std::string::npos);
}

TEST_F(SetupHook, StartUrlIsWrittenSoThatItHoldsExactly) {
    // The address ends in &q="a\b". In the script each quote and the backslash gain a backslash,
    // giving &q=\"a\\b\", so the literal reads back as the same address.
    std::string start_url = k_panel + "&q=\"a\\b\"";
    start({"Kestrel", start_url});
    std::string script = main_window().document_start_scripts.back();
    EXPECT_TRUE(script.starts_with("window.__VK_PANEL_URL=\"" + k_panel + "&q=\\\"a\\\\b\\\"\";\n"))
        << script;
}

TEST_F(SetupHook, FailedNavigationShowsTheOfflinePage) {
    start({"K&<x>", k_panel});
    EXPECT_FALSE(main_window().builtin_error_page);

    m_app->simulate_navigation("main", k_panel, fw::WebErrorStatus::CannotConnect);
    // The page is expected with the title Kestrel although the state's title is K&<x>, so its
    // title does not come from the state. The last argument is the number of the failed status, 12
    // for CannotConnect and 13 for HostNameNotResolved below.
    EXPECT_EQ(main_window().shown_html, offline_page_html("Kestrel", k_panel, 12));

    // Any other address that fails retries the start URL too.
    m_app->simulate_navigation("main", "https://elsewhere.example/", fw::WebErrorStatus::HostNameNotResolved);
    EXPECT_EQ(main_window().shown_html, offline_page_html("Kestrel", k_panel, 13));
}

TEST_F(SetupHook, CancelledNavigationIsNoFailure) {
    start({"Kestrel", k_panel});
    m_app->simulate_navigation("main", k_panel, fw::WebErrorStatus::OperationCanceled);
    // shown_html stays without a value, so the page already in the window is not replaced.
    EXPECT_FALSE(main_window().shown_html);
}

TEST_F(SetupHook, OwnPageForAnUrlThatIsNotHttp) {
    start({"Kestrel", "velko-kestrel"});
    // Text without an http address opens the app's bundled page, and the built-in error page stays
    // on, whereas an http start address turns it off.
    auto window = main_window();
    EXPECT_EQ(window.url, "velko-app://localhost/index.html");
    EXPECT_TRUE(window.builtin_error_page);
}

TEST(MainWindowSettings, UnparsableHttpAddressIsAnInternalFailure) {
    // The text starts like an https address but its bracket is never closed, so it cannot be
    // parsed. EXPECT_DEATH runs the call in a child process, which lets the test program outlive
    // the abort, and matches the message on stderr.
    EXPECT_DEATH(main_window_settings("https://[bad", {"Kestrel", "https://[bad"}, std::nullopt),
                 "invalid start address");
}
