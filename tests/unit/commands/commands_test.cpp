// The page commands through the framework's channel on the headless backend: the capability check,
// the argument readers and the replies are the framework's own, the windows are simulated.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include <chrono>
#include <fstream>
#include <mutex>

#include "velko/build_settings.hpp"
#include "velko/commands/command_table.hpp"
#include "velko/commands/dispatch.hpp"
#include "velko/commands/update_slot.hpp"
#include "velko/context/capabilities.hpp"
#include "velko/framework/headless.hpp"
#include "velko/framework/texts.hpp"
#include "velko/platform/url.hpp"
#include "velko/scripts/page_script.hpp"
#include "velko/shell/start_url.hpp"

#include "base64_encode.hpp"
#include "fake_tools.hpp"
#include "settled.hpp"
#include "temp_dir.hpp"

using namespace velko;
using namespace velko::framework;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Names near known ones, granted too so that they reach the dispatcher.
const std::vector<std::string> near_names = {"Velko_window_ctl", "velko_window_ctl ", "velko_window_c",
                                             "TTS_STOP"};

// The host is copied into a string within the same expression, so the result does not depend on
// the parsed Url, which is gone when the function returns.
std::string panel_host() { return std::string(*platform::Url::parse(shell::builtin_panel_url())->host()); }

// The panel page's origin with another scheme, for pages the checks must refuse.
std::string panel_origin_with(std::string_view scheme) {
    // host_and_port keeps a port the panel address may carry, so the result differs from the
    // panel's own origin in nothing but the scheme.
    auto panel = platform::Url::parse(shell::builtin_panel_url());
    return std::string(scheme) + "://" + panel->host_and_port();
}

// The application's commands (and the near names) in the application's windows and in "velko-game",
// from the panel's host over https and http and from its subdomains, so that the commands' own
// checks meet pages that the real capability set would turn away before them.
CapabilitySet test_capabilities() {
    std::vector<std::string> commands(velko::commands::granted_command_names().begin(),
                                      velko::commands::granted_command_names().end());
    commands.insert(commands.end(), near_names.begin(), near_names.end());
    // The page's side of the progress events: InstallerProgressAndSizes subscribes through the
    // channel with this command, which would need a grant like the others.
    commands.emplace_back("plugin:event|listen");
    std::vector<std::string> windows(velko::context::granted_window_patterns().begin(),
                                     velko::context::granted_window_patterns().end());
    windows.emplace_back("velko-game");
    CapabilitySet set;
    for (const auto& command : commands) {
        for (auto origin :
             {panel_origin_with("https"), panel_origin_with("http"), "https://*." + panel_host()}) {
            // One grant for each pair of command and origin, all with the same window list. A
            // refusal that a test sees with a command's own text therefore comes from the command
            // and not from this set.
            set.allowed[command].push_back(CommandGrant{*UrlPattern::compile(origin), windows, {}, {}});
        }
    }
    return set;
}

// Starts a headless application with one window, "main", on the panel page, and sends commands as
// if a window's page had called them. Window requests may be carried out after the reply, so tests
// settle the application before they compare operations or window lists.
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TMPDIR", m_temp.c_str(), 1);

        // TMPDIR is already set here, before the application starts, so the installer's
        // "velko-update" folder lands in this test's own folder, where the tests look for it.
        Builder builder;
        // The set-up hook puts the UpdateSlot in place and builds "main" before a test can call
        // anything. An error from it reaches the test through HeadlessApp::start.
        builder.invoke_handler(commands::dispatch_command).setup([](AppHandle app) -> Result<void> {
            app.manage(commands::UpdateSlot{});
            WindowSettings main;
            main.label = "main";
            main.page = WebViewUrl::external(*platform::Url::parse(shell::builtin_panel_url()));
            auto built = app.build_window(std::move(main));
            if (!built) return fail(built.error());
            return {};
        });
        AppContext context;
        context.config.identifier = "io.velko.desktop.kestrel.test";
        context.capabilities = test_capabilities();
        auto started = HeadlessApp::start(std::move(builder), std::move(context));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use m_app
        // without checking it.
        ASSERT_TRUE(started) << started.error();
        m_app = std::move(*started);
        wait_for_url("main");
    }
    void TearDown() override {
        // The application goes first, while its temporary folder and TMPDIR still exist.
        m_app.reset();
        ::unsetenv("TMPDIR");
    }

    // A refusal comes back as the Result's error. Tests that expect success call value() on it or
    // assert it first.
    Result<json> call(std::string_view label, std::string command, json args = json::object()) {
        return m_app->call_from(label, std::move(command), std::move(args));
    }
    // A page of this address in a further window with this label.
    void open_window_at(const std::string& label, const std::string& url) {
        WindowSettings settings;
        settings.label = label;
        settings.page = WebViewUrl::external(*platform::Url::parse(url));
        // A fatal assertion in a helper leaves just the helper, not the test that called it. The
        // address must parse, since the line above dereferences the result unchecked.
        ASSERT_TRUE(m_app->handle().build_window(std::move(settings)));
        wait_for_url(label);
    }
    void wait_for_url(std::string_view label) {
        // Settling lets the pending navigation finish. The address is checked as well, because a
        // window can exist before it has a page.
        ASSERT_TRUE(settled(*m_app));
        auto state = m_app->window_state(label);
        ASSERT_TRUE(state && !state->url.empty()) << "no page in " << label;
    }
    HeadlessApp::WindowState state(std::string_view label) {
        auto found = m_app->window_state(label);
        // An EXPECT, as ASSERT cannot be used in a function that returns a value. For an unknown
        // label the test is marked failed and goes on with an empty state.
        EXPECT_TRUE(found) << label;
        return found.value_or(HeadlessApp::WindowState{});
    }
    // The operations a window saw after the first `from`.
    std::vector<std::string> operations_since(std::string_view label, std::size_t from) {
        auto all = state(label).operations;
        // `from` is the operation count taken before a call: with 5 then and 7 now, the last two
        // are returned. The min keeps the start within the list if `from` is larger than its size.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    // The order of these members matters: m_temp refers into m_dir, so m_dir must be built first,
    // and m_app, being last, is destroyed before the folder is removed.
    TempDir m_dir;
    const fs::path& m_temp = m_dir.path();
    std::unique_ptr<HeadlessApp> m_app;
};

void expect_rejected(const Result<json>& reply, std::string_view text) {
    // The streamed part is evaluated only when the assertion fails, that is when there is a value
    // to dump. Past this line the reply surely holds an error, so error() may be read.
    ASSERT_FALSE(reply) << reply->dump();
    EXPECT_EQ(reply.error(), text);
}

} // namespace

TEST_F(Commands, NamesNearAKnownOneAreNotFound) {
    // The names differ from a known one by a capital letter, a trailing space or a missing end, so
    // a lookup that ignored case, trimmed or matched prefixes would show up here. The arguments
    // ask for a close, which would act on "main" if such a name were taken for velko_window_ctl.
    for (const char* name : {"Velko_window_ctl", "velko_window_ctl ", "velko_window_c", "TTS_STOP",
                             "roven_devtools", "roven_private_window", "roven_set_options"}) {
        expect_rejected(call("main", name, {{"op", "close"}}), text::command_not_found(name));
    }
    EXPECT_TRUE(state("main").visible);
    EXPECT_TRUE(m_app->window_state("main"));
}

TEST_F(Commands, SigninNamesReachTheSigninCommandsWithTheOwnPageCheck) {
    // Shared sign-in off: the commands answer without the credential store or the sign-in directory.
    ::setenv("VELKO_SHARED_SIGNIN", "0", 1);
    // With sharing off, the main window gets a plain negative answer and no error: false, or
    // signed_in false. The same commands in another window give the error "no" further down, which
    // tells the two cases apart.
    EXPECT_EQ(call("main", "velko_signin_state").value(), json({{"signed_in", false}}));
    EXPECT_EQ(call("main", "velko_signin_mint", {{"access", "x"}}).value(), json(false));
    EXPECT_EQ(call("main", "velko_signin_share", {{"ticket", "y"}}).value(), json(false));
    EXPECT_EQ(call("main", "velko_signin_forget").value(), json(false));
    // The same address as in "main", so that the label is the one thing the refusals below can
    // rest on.
    open_window_at("velko-battle-1", std::string(shell::builtin_panel_url()));
    for (const char* name :
         {"velko_signin_state", "velko_signin_mint", "velko_signin_share", "velko_signin_forget_here"}) {
        expect_rejected(call("velko-battle-1", name, {{"access", "x"}, {"ticket", "y"}}), "no");
    }
    // Forgetting is the exception: it is not refused in this window and answers false, as in
    // "main".
    EXPECT_EQ(call("velko-battle-1", "velko_signin_forget").value(), json(false));
    ::unsetenv("VELKO_SHARED_SIGNIN");
}

TEST_F(Commands, ReadinessAndGatesAcceptOnlyTheOwnPage) {
    EXPECT_EQ(call("main", "velko_app_ready").value(), nullptr);
    for (const char* gate : {"velko_gate_open", "velko_gate_show"}) {
        SCOPED_TRACE(gate);
        auto before = state("main").operations.size();
        EXPECT_EQ(call("main", gate).value(), nullptr);
        // Shown, not focused: the page asks to be seen, not to take the keyboard.
        EXPECT_EQ(operations_since("main", before), std::vector<std::string>{"show"});
    }

    // The panel's own address under another label is still not the application's own page: the
    // window counts as well as the address.
    open_window_at("velko-battle-1", std::string(shell::builtin_panel_url()));
    expect_rejected(call("velko-battle-1", "velko_app_ready"), "ready: not the application's own page");
    for (const char* gate : {"velko_gate_open", "velko_gate_show"}) {
        auto before = state("velko-battle-1").operations.size();
        expect_rejected(call("velko-battle-1", gate), "gate: not the application's own page");
        // The refusal must come before the window is touched, so a refused gate leaves no "show"
        // behind.
        EXPECT_TRUE(operations_since("velko-battle-1", before).empty());
    }

    // Now the other half of the check: the right window and host, but http instead of https.
    m_app->simulate_navigation("main", panel_origin_with("http") + "/app/kestrel");
    ASSERT_TRUE(settled(*m_app));
    // Without this guard, a navigation that did not happen would leave the https page in place and
    // make the refusals below fail for a misleading reason.
    ASSERT_TRUE(state("main").url.starts_with("http:")) << state("main").url;
    expect_rejected(call("main", "velko_app_ready"), "ready: not the application's own page");
    expect_rejected(call("main", "velko_gate_show"), "gate: not the application's own page");
}

TEST_F(Commands, OpenAppWindowRefusesAddressesOffThePanelHost) {
    // Any window the capability set lets through may ask; only the address is checked.
    open_window_at("private-x", "https://sub." + panel_host() + "/");
    // The scheme belongs to the check: the panel's own host over http is refused with the same
    // text as a foreign host.
    expect_rejected(call("private-x", "velko_open_app_window", {{"url", panel_origin_with("http") + "/app"}}),
                    "foreign host refused");
    expect_rejected(call("main", "velko_open_app_window", {{"url", "not an address"}}), "bad address");
    // A number and a missing address fail while the arguments are read. That message is the
    // framework's, so just the failure is checked and not its text.
    EXPECT_FALSE(call("main", "velko_open_app_window", {{"url", 5}}));
    EXPECT_FALSE(call("main", "velko_open_app_window"));
}

TEST_F(Commands, WindowControlOperations) {
    // The size cases show the defaults and limits: no size gives 1280x800, 100x100 is raised to
    // 320x240, 10000x10000 is lowered to 7680x4320, a null height counts as missing, and the
    // fraction in 1000.5 is kept. A width given with "frameless" has no effect.
    const struct {
        json args;
        std::vector<std::string> operations;
    } cases[] = {
        {{{"op", "size"}}, {"set_fullscreen off", "unmaximize", "set_size 1280x800", "center"}},
        {{{"op", "size"}, {"width", 100}, {"height", 100}},
         {"set_fullscreen off", "unmaximize", "set_size 320x240", "center"}},
        {{{"op", "size"}, {"width", 10000}, {"height", 10000}},
         {"set_fullscreen off", "unmaximize", "set_size 7680x4320", "center"}},
        {{{"op", "size"}, {"width", 1000.5}, {"height", nullptr}},
         {"set_fullscreen off", "unmaximize", "set_size 1000.5x800", "center"}},
        {{{"op", "front"}}, {"show", "present"}},
        {{{"op", "framed"}}, {"set_decorations on"}},
        {{{"op", "frameless"}, {"width", 5}}, {"set_decorations off"}},
        {{{"op", "maximize"}}, {"maximize"}},
        {{{"op", "fullscreen"}}, {"set_fullscreen on"}},
    };
    // The cases run one after another in the same window, so their order decides the final state
    // checked after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        // Counting before the call limits the comparison to this case's operations, as the list
        // keeps growing over the cases.
        auto before = state("main").operations.size();
        EXPECT_EQ(call("main", "velko_window_ctl", c.args).value(), nullptr);
        // The reply comes once the requests are handed over; they are carried out right after.
        ASSERT_TRUE(settled(*m_app));
        EXPECT_EQ(operations_since("main", before), c.operations);
    }
    // Left by the last "size" case, 1000.5 by the default 800. The maximize and fullscreen that
    // follow do not change the recorded inner size.
    EXPECT_EQ(state("main").inner_size, (LogicalSize{1000.5, 800}));
    EXPECT_TRUE(state("main").fullscreen);
    // "maximize" and "fullscreen" leave nothing first; only "size" does.
    EXPECT_TRUE(state("main").maximized);
}

TEST_F(Commands, WindowControlRefusals) {
    // The op must match exactly: a capital letter, an empty string or a trailing space makes it
    // unknown, even where the word without it is a known op.
    for (const char* op : {"Size", "", "minimize", "close "}) {
        expect_rejected(call("main", "velko_window_ctl", {{"op", op}}), "velko_window_ctl: unknown op");
    }
    // The arguments are all read before anything happens.
    EXPECT_FALSE(call("main", "velko_window_ctl", {{"op", "close"}, {"width", "wide"}}));
    EXPECT_FALSE(call("main", "velko_window_ctl", {{"op", "close"}, {"height", true}}));
    // A call without an op is refused too; there is no default operation.
    EXPECT_FALSE(call("main", "velko_window_ctl", {{"width", 5}}));
    EXPECT_TRUE(m_app->window_state("main"));
}

TEST_F(Commands, CloseClosesTheCallingWindow) {
    // The page is on a subdomain of the panel host and not the application's own page. Window
    // control has no such check, so the window may close itself.
    open_window_at("velko-battle-1", "https://sub." + panel_host() + "/");
    EXPECT_EQ(call("velko-battle-1", "velko_window_ctl", {{"op", "close"}}).value(), nullptr);
    ASSERT_TRUE(settled(*m_app));
    // The call names no window: the one it came from is closed and "main" stays.
    EXPECT_EQ(m_app->window_labels(), std::vector<std::string>{"main"});

    // The last window: the application ends with it, maybe before the reply is carried to the page.
    // The call still ends at once, with the reply or with the window's closing, never by running out
    // of time.
    auto last = call("main", "velko_window_ctl", {{"op", "close"}});
    // Both outcomes are allowed. If the reply is lost to the closing, the error must be exactly
    // the one for a closed window, which a timeout would not give.
    if (!last) {
        EXPECT_EQ(last.error(), text::window_closed);
    }
    EXPECT_EQ(m_app->wait_for_exit(std::chrono::seconds(5)), 0);
}

TEST_F(Commands, FrontShowsAHiddenWindow) {
    // Hidden through the handle and not by a command, so that "front" starts from a window that is
    // really out of sight.
    ASSERT_TRUE(m_app->handle().get_window("main")->hide());
    EXPECT_EQ(call("main", "velko_window_ctl", {{"op", "front"}}).value(), nullptr);
    ASSERT_TRUE(settled(*m_app));
    EXPECT_TRUE(state("main").visible);
    // "front" both shows and presents the window, hence the focus. The gate commands just show it.
    EXPECT_TRUE(state("main").focused);
}

TEST_F(Commands, OpenWindowBuildsAWindowWithThePageScript) {
    auto panel = platform::Url::parse(shell::builtin_panel_url());
    std::string url = panel->origin() + "/game/7?x=1";
    EXPECT_EQ(call("main", "velko_open_window", {{"url", url}}).value(), nullptr);
    // No label was given, so the window gets the default one, "velko-game". Its state is read
    // without settling first: the window must already exist when the reply arrives.
    auto opened = state("velko-game");
    EXPECT_EQ(opened.title, "ولکو");
    EXPECT_EQ(opened.inner_size, (LogicalSize{1280, 800}));
    EXPECT_EQ(opened.min_inner_size, std::nullopt);
    ASSERT_FALSE(opened.document_start_scripts.empty());
    // The address assignment and the page script form one script, with the assignment first, so
    // that the variable is set when the page script starts. Taking the last entry lets other
    // scripts stand before it.
    EXPECT_EQ(opened.document_start_scripts.back(),
              "window.__VK_PANEL_URL=\"" + panel->href() + "\";\n" + std::string(scripts::page_script));
    for (const auto& script : opened.document_start_scripts) {
        EXPECT_EQ(script.find("__VK_BOOT_LANG"), std::string::npos);
    }
    wait_for_url("velko-game");
    // The window reports the address in its parsed form, so the expected one goes through the same
    // parser before the two are compared.
    EXPECT_EQ(state("velko-game").url, platform::Url::parse(url)->href());
    EXPECT_TRUE(state("velko-game").focused);

    // Its label is known now: a second call only brings it forward, whatever else it asks for.
    auto before = state("velko-game").operations.size();
    EXPECT_EQ(
        call("main", "velko_open_window",
             {{"url", panel->origin() + "/other"}, {"title", "T"}, {"width", 500}, {"label", "velko-game"}})
            .value(),
        nullptr);
    ASSERT_TRUE(settled(*m_app));
    // Neither a navigation nor a title or size change is among the operations, so the new address,
    // title and width were all dropped.
    EXPECT_EQ(operations_since("velko-game", before), (std::vector<std::string>{"show", "present"}));
    EXPECT_EQ(state("velko-game").title, "ولکو");
    EXPECT_EQ(m_app->window_labels(), (std::vector<std::string>{"main", "velko-game"}));
}

TEST_F(Commands, OpenWindowLabelsTitlesAndSizes) {
    auto origin = platform::Url::parse(shell::builtin_panel_url())->origin();
    // The label is cleaned before use: the space and the exclamation mark are dropped, and
    // "private-a b!" becomes "private-ab".
    EXPECT_TRUE(
        call("main", "velko_open_window",
             {{"url", origin}, {"label", "private-a b!"}, {"title", ""}, {"width", 100}, {"height", 100}}));
    // An empty title is a title and is kept; the default does not replace it.
    EXPECT_EQ(state("private-ab").title, "");
    // The lower limit for a new window is 480x360, higher than the 320x240 that velko_window_ctl
    // allows for an existing one.
    EXPECT_EQ(state("private-ab").inner_size, (LogicalSize{480, 360}));

    // None of this label's letters survives the cleaning, so the window falls back to the default
    // label "velko-game". A null title is accepted like a missing one.
    EXPECT_TRUE(
        call("main", "velko_open_window",
             {{"url", origin}, {"label", "بازی"}, {"width", 9000}, {"height", 9000}, {"title", nullptr}}));
    EXPECT_EQ(state("velko-game").inner_size, (LogicalSize{7680, 4320}));

    // "main" is the main window: it comes forward and nothing opens.
    auto before = state("main").operations.size();
    EXPECT_TRUE(call("main", "velko_open_window", {{"url", origin}, {"label", "main"}}));
    // "main", "private-ab" and "velko-game": the call for "main" added none.
    EXPECT_EQ(m_app->window_labels().size(), 3u);
    ASSERT_TRUE(settled(*m_app));
    EXPECT_EQ(operations_since("main", before), (std::vector<std::string>{"show", "present"}));
}

TEST_F(Commands, OpenWindowRefusals) {
    auto panel = platform::Url::parse(shell::builtin_panel_url());
    // The whole origin is put in capitals, scheme included. It must still be accepted, as neither
    // scheme nor host depends on case.
    std::string host_upper = panel->origin();
    for (auto& c : host_upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Scheme and host must equal the panel's: http and a subdomain are foreign, although the
    // test's capability set admits pages from both. A user name, password or other port does not
    // count as foreign. A relative address is not resolved against the calling page but refused as
    // a bad one.
    const struct {
        json args;
        const char* text; // nullptr: accepted
    } cases[] = {
        {{{"url", panel_origin_with("http") + "/x"}}, "velko_open_window: foreign host refused"},
        {{{"url", "https://other.example/"}}, "velko_open_window: foreign host refused"},
        {{{"url", "https://sub." + panel_host() + "/"}}, "velko_open_window: foreign host refused"},
        {{{"url", "/app/kestrel"}}, "velko_open_window: bad address"},
        {{{"url", "https://user:pw@" + panel_host() + ":9/x"}, {"label", "velko-battle-1"}}, nullptr},
        {{{"url", host_upper + "/X"}, {"label", "velko-battle-2"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto reply = call("main", "velko_open_window", c.args);
        if (c.text) {
            expect_rejected(reply, c.text);
        } else {
            EXPECT_TRUE(reply) << reply.error();
        }
    }
    // Types are not converted: "100" is no width and 7 is no label.
    EXPECT_FALSE(call("main", "velko_open_window", {{"url", panel->href()}, {"width", "100"}}));
    EXPECT_FALSE(call("main", "velko_open_window", {{"url", panel->href()}, {"label", 7}}));
    // The two accepted cases had labels of their own, so this list also shows that no refused call
    // left a window behind.
    EXPECT_EQ(m_app->window_labels(), (std::vector<std::string>{"main", "velko-battle-1", "velko-battle-2"}));
}

TEST_F(Commands, InstallerChecksBeforeAnyFile) {
    // A chunk and an install both need an earlier velko_update_begin, and without one they give
    // the same error.
    expect_rejected(call("main", "velko_update_chunk", {{"data", "QUJD"}}), "no download in progress");
    expect_rejected(call("main", "velko_update_install"), "no download in progress");
    // The kind is judged by the file name's ending. A name such as "///", of which nothing is left
    // after cleaning, has an error of its own.
    expect_rejected(call("main", "velko_update_begin", {{"filename", "installer.zip"}}),
                    "unsupported installer kind");
    expect_rejected(call("main", "velko_update_begin", {{"filename", "///"}}), "bad installer name");
    // The total must be a whole number and not negative, so 12.5 and -1 both fail before a
    // download begins.
    EXPECT_FALSE(call("main", "velko_update_begin", {{"filename", "a.deb"}, {"total", 12.5}}));
    EXPECT_FALSE(call("main", "velko_update_begin", {{"filename", "a.deb"}, {"total", -1}}));
    EXPECT_FALSE(call("main", "velko_update_chunk", {{"data", nullptr}}));
    // No refusal above may have created the folder. It is checked again after the calls from the
    // other window.
    EXPECT_FALSE(fs::exists(m_temp / "velko-update"));

    // Only the application's own page may hand over and start code.
    open_window_at("velko-battle-1", std::string(shell::builtin_panel_url()));
    // The first element spells out the pair type, from which the compiler deduces the type of the
    // whole list; the other two are then converted to it.
    for (auto [command, args] : {std::pair<const char*, json>{"velko_update_begin", {{"filename", "a.deb"}}},
                                 {"velko_update_chunk", {{"data", "QUJD"}}},
                                 {"velko_update_install", json::object()}}) {
        expect_rejected(call("velko-battle-1", command, args), "update: not the application's own page");
    }
    EXPECT_FALSE(fs::exists(m_temp / "velko-update"));
}

TEST_F(Commands, InstallerProgressAndSizes) {
    // The listener may run on another thread than the test, so both sides take this lock around
    // `progress`.
    std::mutex mutex;
    std::vector<json> progress;
    m_app->handle().listen("velko://update-progress", [&](const Event& event) {
        std::lock_guard lock(mutex);
        progress.push_back(event.payload);
    });
    // The listener above sees the events inside the application. This call subscribes the page as
    // well, which fills page_event_texts, checked at the end.
    ASSERT_TRUE(call("main", "plugin:event|listen", {{"event", "velko://update-progress"}, {"handler", 1}}));

    auto path =
        call("main", "velko_update_begin", {{"filename", "C:\\x\\Setup Tool (2).deb"}, {"total", 1000}});
    ASSERT_TRUE(path) << path.error();
    // The part after the last backslash is taken as the name, and its spaces and parentheses are
    // dropped: "Setup Tool (2).deb" becomes "SetupTool2.deb".
    fs::path file = m_temp / "velko-update" / "SetupTool2.deb";
    EXPECT_EQ(*path, file.string());
    // The download has begun but no byte has arrived, which counts as incomplete and not as a size
    // mismatch.
    expect_rejected(call("main", "velko_update_install"), "incomplete download");

    // 444 symbols are 333 bytes; "QQ" adds one more.
    const std::string bytes_333(444, 'e');
    EXPECT_EQ(call("main", "velko_update_chunk", {{"data", bytes_333}}).value(), 333);
    // "-" is not in the standard base64 alphabet. The refused chunk must add nothing, so the next
    // good one brings the count from 333 to 666.
    expect_rejected(call("main", "velko_update_chunk", {{"data", "QU-D"}}), "bad base64");
    EXPECT_EQ(call("main", "velko_update_chunk", {{"data", bytes_333}}).value(), 666);
    // A refused install does not end the download, and the chunks after it are still added.
    expect_rejected(call("main", "velko_update_install"), "size mismatch");
    // 444 symbols and "QQ==" decode to 333 + 1 = 334 bytes, and 666 + 334 reaches the announced
    // 1000 exactly.
    EXPECT_EQ(call("main", "velko_update_chunk", {{"data", bytes_333 + "QQ=="}}).value(), 1000);
    // Missing padding is accepted. One byte beyond the total is still stored, and it is the
    // install that refuses: the size must be equal, not just large enough.
    EXPECT_EQ(call("main", "velko_update_chunk", {{"data", "QQ"}}).value(), 1001);
    expect_rejected(call("main", "velko_update_install"), "size mismatch");
    EXPECT_EQ(fs::file_size(file), 1001u);

    ASSERT_TRUE(settled(*m_app));
    std::lock_guard lock(mutex);
    // One event for each of the four accepted chunks, and none for the one with bad base64.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0], (json{{"received", 333}, {"total", 1000}, {"percent", 33}}));
    // The share is rounded, not cut off: 66.6 gives 67, while 33.3 gave 33. Beyond the total it
    // stays at 100, as the last event shows with 1001 of 1000.
    EXPECT_EQ(progress[1], (json{{"received", 666}, {"total", 1000}, {"percent", 67}}));
    EXPECT_EQ(progress[2], (json{{"received", 1000}, {"total", 1000}, {"percent", 100}}));
    EXPECT_EQ(progress[3], (json{{"received", 1001}, {"total", 1000}, {"percent", 100}}));
    // The page receives the members in their order, compact.
    EXPECT_EQ(state("main").page_event_texts, (std::vector<std::string>{
                                                  R"({"received":333,"total":1000,"percent":33})",
                                                  R"({"received":666,"total":1000,"percent":67})",
                                                  R"({"received":1000,"total":1000,"percent":100})",
                                                  R"({"received":1001,"total":1000,"percent":100})",
                                              }));
}

TEST_F(Commands, InstallerWithoutTotalAndRestarts) {
    std::mutex mutex;
    std::vector<json> progress;
    m_app->handle().listen("velko://update-progress", [&](const Event& event) {
        std::lock_guard lock(mutex);
        progress.push_back(event.payload);
    });
    ASSERT_TRUE(call("main", "velko_update_begin", {{"filename", "a.deb"}}));
    EXPECT_EQ(call("main", "velko_update_chunk", {{"data", "QUJD"}}).value(), 3);
    // White space decodes to no bytes and is no error. The count stays at 3, yet the chunk is
    // still reported, which is why three events are expected below.
    EXPECT_EQ(call("main", "velko_update_chunk", {{"data", " \r\n"}}).value(), 3);

    // A new download of the same name empties the file; the slot starts over.
    ASSERT_TRUE(call("main", "velko_update_begin", {{"filename", "a.deb"}, {"total", nullptr}}));
    EXPECT_EQ(fs::file_size(m_temp / "velko-update" / "a.deb"), 0u);
    // The count is 1 and not 4, so the bytes of the first download are forgotten.
    EXPECT_EQ(call("main", "velko_update_chunk", {{"data", "QQ"}}).value(), 1);

    // A file changed behind the shell's back no longer matches what it received.
    std::ofstream(m_temp / "velko-update" / "a.deb", std::ios::app) << "tampered";
    // One byte was received, but the file now holds nine. No total was announced, so it is the
    // comparison of the file with the received count that stops this install.
    expect_rejected(call("main", "velko_update_install"), "incomplete download");

    ASSERT_TRUE(settled(*m_app));
    std::lock_guard lock(mutex);
    ASSERT_EQ(progress.size(), 3u);
    for (const auto& payload : progress) {
        // A missing total and a null one are both reported as 0. No share can be worked out from
        // that, so percent is -1.
        EXPECT_EQ(payload["total"], 0);
        EXPECT_EQ(payload["percent"], -1);
    }
}

// Each install ends the application 0.9 s later, so each kind gets an application of its own.
class Install : public Commands, public ::testing::WithParamInterface<const char*> {};

TEST_P(Install, StartsTheInstallerAndEndsTheApplication) {
    FakeTools fakes(m_temp / "calls.jsonl");
    std::string name = GetParam();
    fs::path file = m_temp / "velko-update" / name;
    // An AppImage is started as the program itself: a script that logs as the fakes do.
    std::string content =
        name.ends_with(".AppImage")
            ? "#!/bin/sh\necho '{\"tool\": \"appimage\", \"args\": []}' >> \"$VELKO_FAKE_LOG\"\n"
            : std::string(70000, 'x');

    ASSERT_TRUE(call("main", "velko_update_begin", {{"filename", name}, {"total", content.size()}}));
    std::size_t half = content.size() / 2;
    // Each half is encoded by itself, so padding can fall in the middle of the download: half of
    // 70000 is 35000 bytes, two more than a multiple of three. Each chunk must therefore be
    // decoded on its own.
    ASSERT_TRUE(call("main", "velko_update_chunk", {{"data", base64(content.substr(0, half))}}));
    ASSERT_TRUE(call("main", "velko_update_chunk", {{"data", base64(content.substr(half))}}));
    EXPECT_EQ(call("main", "velko_update_install").value(), file.string());
    auto replied = std::chrono::steady_clock::now();

    // A .deb is handed to xdg-open and an AppImage is run directly. The other two kinds go through
    // cmd's start, where the empty argument takes the place of the window title, so that the
    // file's path is not read as one.
    Argv expected = name.ends_with(".deb") ? Argv{"xdg-open", file.string()}
                    : name.ends_with(".AppImage")
                        ? Argv{"appimage"}
                        : Argv{"cmd", "/C", "start", "", file.string(), "/S", "/UPDATE", "/R"};
    EXPECT_EQ(fakes.calls_when_done(), std::vector<Argv>{expected});

    // The page gets its reply and the installer its start before the shell goes.
    auto early = std::chrono::duration_cast<std::chrono::milliseconds>(
        replied + std::chrono::milliseconds(800) - std::chrono::steady_clock::now());
    // The exit comes 0.9 s after the install, so the application must still run 0.8 s after the
    // reply. If the fakes took longer than that to finish, the moment has passed and this check is
    // skipped.
    if (early.count() > 0) {
        EXPECT_EQ(m_app->wait_for_exit(early), std::nullopt);
    }
    EXPECT_EQ(m_app->wait_for_exit(std::chrono::seconds(5)), 0);
    // The download stays where it is.
    EXPECT_EQ(fs::file_size(file), content.size());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Install,
                         ::testing::Values("Setup.deb", "Kestrel.AppImage", "Setup.EXE", "a.msi"),
                         [](const auto& kind) {
                             std::string name = kind.param;
                             // GoogleTest allows no dots in a parameter name, so the part after
                             // the dot is used: deb, AppImage, EXE and msi. These must differ from
                             // one another.
                             return name.substr(name.find('.') + 1);
                         });

// Says on standard error when the static destructors run.
struct StaticDestructorWitness {
    ~StaticDestructorWitness() { std::fputs("static destructors ran\n", stderr); }
};

TEST_F(Commands, WithoutALoopToEndTheInstallExitLeavesTheStaticDestructorsAlone) {
    // The application has threads of its own, and forking in the middle of them is unreliable. In
    // this style the child process starts the test program anew and runs this test from its SetUp.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child. The witness is a static there, so an ordinary exit would run
    // its destructor and print the line the matcher forbids. The sleep of 5 s outlasts the 0.9 s
    // timer; if the block reached its end without the process exiting, the death test would fail.
    EXPECT_EXIT(
        {
            static StaticDestructorWitness witness;
            FakeTools fakes(m_temp / "calls.jsonl");
            ASSERT_TRUE(call("main", "velko_update_begin", {{"filename", "a.deb"}}));
            ASSERT_TRUE(call("main", "velko_update_chunk", {{"data", "QUJD"}}));
            ASSERT_TRUE(call("main", "velko_update_install"));
            // The loop is gone when the exit timer fires: the timer itself ends the process, while
            // this thread would still be tearing things down.
            m_app.reset();
            std::this_thread::sleep_for(std::chrono::seconds(5));
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("static destructors ran")));
}

TEST_F(Commands, InstallerThatCannotStart) {
    FakeTools fakes(m_temp / "calls.jsonl");
    ::setenv("PATH", (m_temp / "empty").c_str(), 1);
    ASSERT_TRUE(call("main", "velko_update_begin", {{"filename", "a.deb"}}));
    ASSERT_TRUE(call("main", "velko_update_chunk", {{"data", "QUJD"}}));
    // PATH now names a folder that was never created, so xdg-open is not found, and the system's
    // reason is passed on in the reply.
    expect_rejected(call("main", "velko_update_install"),
                    "Failed to start installer: No such file or directory");
    // 1.5 s is well beyond the 0.9 s after which a successful install ends the application, so a
    // failed start must not have set that timer going.
    EXPECT_EQ(m_app->wait_for_exit(std::chrono::milliseconds(1500)), std::nullopt);
}
