// The speech commands through the framework's channel, with fakes of `which` and `spd-say` first on
// PATH that log their argument vectors.
#include <gtest/gtest.h>

#include <fstream>

#include "velko/commands/dispatch.hpp"
#include "velko/commands/speech.hpp"
#include "velko/framework/headless.hpp"
#include "velko/platform/url.hpp"
#include "velko/shell/start_url.hpp"

#include "fake_tools.hpp"
#include "settled.hpp"
#include "temp_dir.hpp"

using namespace velko;
using namespace velko::framework;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Gives each test its own headless app with one window, "main", and its own call log. Calls go
// through the app's dispatch, so grants and argument decoding are tested along with the commands.
class Speech : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the app so that whatever the app starts finds the fakes first on PATH.
        m_fakes = std::make_unique<FakeTools>(m_temp / "calls.jsonl");

        Builder builder;
        builder.invoke_handler(commands::dispatch_command).setup([](AppHandle app) -> Result<void> {
            WindowSettings main;
            main.label = "main";
            main.page = WebViewUrl::external(*platform::Url::parse(shell::builtin_panel_url()));
            if (auto built = app.build_window(std::move(main)); !built) return fail(built.error());
            return {};
        });
        AppContext context;
        context.config.identifier = "io.velko.desktop.kestrel.test";
        // Taken from the same address the window opens, so the grants below fit calls from "main".
        // If the two came from different addresses, the calls would no longer match.
        auto origin = platform::Url::parse(shell::builtin_panel_url())->origin();
        for (const char* command : {"tts_available", "tts_speak", "tts_stop"}) {
            context.capabilities.allowed[command].push_back(
                CommandGrant{*UrlPattern::compile(origin), {"main"}, {}, {}});
        }
        auto started = HeadlessApp::start(std::move(builder), std::move(context));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use m_app
        // without checking it.
        ASSERT_TRUE(started) << started.error();
        m_app = std::move(*started);
        ASSERT_TRUE(settled(*m_app));
    }
    void TearDown() override {
        // The app goes first, because destroying the fakes puts the old PATH back, and a tool
        // started after that could be a real one.
        m_app.reset();
        m_fakes.reset();
    }

    Result<json> call(std::string command, json args = json::object()) {
        return m_app->call_from("main", std::move(command), std::move(args));
    }

    // Every call the commands have made so far, whole: nothing they set going is still to run.
    std::vector<Argv> calls() {
        // Has to come before the wait for children: a command still under way could start another
        // one after the last had ended.
        EXPECT_TRUE(settled(*m_app));
        return m_fakes->calls_when_done();
    }

    // Declared first because m_temp refers into it. It is also destroyed last, so the log's
    // directory outlives the app and the fakes.
    TempDir m_dir;
    const fs::path& m_temp = m_dir.path();
    std::unique_ptr<FakeTools> m_fakes;
    std::unique_ptr<HeadlessApp> m_app;
};

} // namespace

TEST_F(Speech, SpeakCancelsThenSpeaksWithRateAndLanguage) {
    // Success carries no data, so the value is JSON null, which compares equal to nullptr.
    EXPECT_EQ(call("tts_speak", {{"text", "-hello"}, {"lang", "fa-IR"}, {"rate", 0.5}}).value(), nullptr);
    EXPECT_EQ(calls(), (std::vector<Argv>{{"which", "spd-say"},
                                          {"spd-say", "-C"},
                                          {"spd-say", "-r", "-50", "-l", "fa", "--", "-hello"}}));
}

TEST_F(Speech, ArgumentVariants) {
    std::string persian_500;
    for (int i = 0; i < 500; ++i)
        persian_500 += "\xD8\xB3";
    // Rates of 1e300 either way are beyond a float and still end at the limits 100 and -90. A null
    // language or rate counts as absent, and the unknown key "x" is ignored. 500 Persian letters
    // are 1000 bytes, of which 400 letters, or 800 bytes, are spoken.
    const struct {
        json args;
        Argv spoken;
    } cases[] = {
        {{{"text", "hi"}}, {"spd-say", "-r", "0", "--", "hi"}},
        {{{"text", " hi "}, {"lang", ""}, {"rate", 9}}, {"spd-say", "-r", "100", "-l", "", "--", " hi "}},
        {{{"text", "hi"}, {"rate", 1e300}}, {"spd-say", "-r", "100", "--", "hi"}},
        {{{"text", "hi"}, {"rate", -1e300}}, {"spd-say", "-r", "-90", "--", "hi"}},
        {{{"text", "hi"}, {"lang", "en_US"}, {"rate", 1.25}, {"x", 1}},
         {"spd-say", "-r", "25", "-l", "en", "--", "hi"}},
        {{{"text", "hi"}, {"lang", nullptr}, {"rate", nullptr}}, {"spd-say", "-r", "0", "--", "hi"}},
        {{{"text", std::string(500, 'a')}, {"rate", -1}},
         {"spd-say", "-r", "-90", "--", std::string(400, 'a')}},
        {{{"text", persian_500}}, {"spd-say", "-r", "0", "--", persian_500.substr(0, 800)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        // The log only grows, so without this the second case would find six calls and not three.
        m_fakes->forget();
        EXPECT_EQ(call("tts_speak", c.args).value(), nullptr);
        auto seen = calls();
        // Guards seen[2]. The two calls before it are the probe and the cancel.
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[2], c.spoken);
    }
}

TEST_F(Speech, ATextCutInsideAnEmojiIsSpokenWithTheReplacementCharacter) {
    // A page that cut its text at 400 UTF-16 code units, between the halves of an emoji: its
    // JSON.stringify writes the lone half as an escape.
    std::string text = std::string(399, 'a');
    // Sent as raw text because the lone half has to reach the command's own JSON reading as an
    // escape. The 399 letters and the one replacement character make exactly 400 scalar values, so
    // nothing is cut.
    auto sent = m_app->call({.origin = m_app->window_state("main")->url,
                             .window = "main",
                             .command = "tts_speak",
                             .args_text = R"({"text":")" + text + R"(\ud83d","lang":"fa"})",
                             .raw = std::nullopt,
                             .with_key = true});
    EXPECT_EQ(sent.value(), nullptr);
    auto seen = calls();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], (Argv{"spd-say", "-r", "0", "-l", "fa", "--", text + "\uFFFD"}));
}

TEST_F(Speech, BlankTextStartsNothingButNeedsTheTool) {
    EXPECT_EQ(call("tts_speak", {{"text", " \n\t\xE3\x80\x80"}}).value(), nullptr);
    // The probe comes before the test for blank text, so it is logged, but neither a cancel nor a
    // speak follows.
    EXPECT_EQ(calls(), (std::vector<Argv>{{"which", "spd-say"}}));

    ::setenv("VELKO_FAKE_WHICH_OK", "", 1);
    auto refused = call("tts_speak", {{"text", " "}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no tts backend");
}

TEST_F(Speech, ArgumentErrorsStartNothing) {
    for (json args : {json::object(), json{{"text", nullptr}}, json{{"text", 5}},
                      json{{"text", "a"}, {"rate", "fast"}}, json{{"text", "a"}, {"lang", 1}}}) {
        EXPECT_FALSE(call("tts_speak", args)) << args.dump();
    }
    // Arguments are decoded before the probe, so not even `which` has run. A log that was never
    // written reads as no calls.
    EXPECT_TRUE(calls().empty());
}

TEST_F(Speech, WithoutTheTool) {
    ::setenv("VELKO_FAKE_WHICH_OK", "", 1);
    auto refused = call("tts_speak", {{"text", "hello"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no tts backend");
    // Stopping without the tool is no error, unlike speaking: there is nothing to cancel. Both
    // still probe, hence two entries below.
    EXPECT_EQ(call("tts_stop").value(), nullptr);
    EXPECT_EQ(calls(), (std::vector<Argv>{{"which", "spd-say"}, {"which", "spd-say"}}));
}

TEST_F(Speech, StopCancelsWhenTheToolIsThere) {
    EXPECT_EQ(call("tts_stop", {{"ignored", true}}).value(), nullptr);
    EXPECT_EQ(calls(), (std::vector<Argv>{{"which", "spd-say"}, {"spd-say", "-C"}}));
}

TEST_F(Speech, AToolThatCannotStartGivesTheSystemText) {
    // `which` answers yes, but there is no spd-say to start.
    fs::create_directory(m_temp / "bin");
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before anything runs it.
    std::ofstream(m_temp / "bin" / "which") << "#!/bin/sh\nexit 0\n";
    fs::permissions(m_temp / "bin" / "which", fs::perms::owner_all);
    ::setenv("PATH", (m_temp / "bin").c_str(), 1);
    auto refused = call("tts_speak", {{"text", "hello"}});
    ASSERT_FALSE(refused);
    // PATH was replaced, not extended, so the fake spd-say is gone as well. The probe passes and
    // the start itself fails, with the system's own text as the error.
    EXPECT_EQ(refused.error(), "No such file or directory");
}

TEST_F(Speech, AvailabilityIsProbedOnceWhileSpeakAndStopProbeEveryTime) {
    // An earlier call in this process may already have fixed the answer, so the test accepts
    // either one and then sets the fake `which` to say the opposite.
    auto first = call("tts_available");
    ASSERT_TRUE(first);
    ::setenv("VELKO_FAKE_WHICH_OK", first->get<bool>() ? "" : "spd-say", 1);
    EXPECT_EQ(call("tts_available").value(), *first);
    // The uncached probe sees the change at once.
    EXPECT_EQ(commands::probe_speech_tool(), !first->get<bool>());
}
