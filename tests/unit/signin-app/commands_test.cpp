// The page's sign-in commands through the framework's channel on the headless backend: the own-page
// gate, the switch, the words of the jobs that need no web call, and what forget-here does to the
// calling window.
#include "velko/signin_app/commands.hpp"

#include <future>

#include "headless_shell.hpp"
#include "signin_env.hpp"
#include "velko/framework/texts.hpp"
#include "velko/signin_app/last_seen.hpp"

namespace velko::signin_app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using signin_test::HeadlessShell;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

struct Call {
    const char* command;
    json args;
};

// These commands are refused with "no" off the own page; velko_signin_forget is missing because it
// may be called from there. The order counts: the switched-off test takes the first three entries
// by index.
const std::vector<Call> k_gated = {
    {"velko_signin_state", json::object()},
    {"velko_signin_mint", {{"access", "page-access"}}},
    {"velko_signin_share", {{"ticket", "ticket-0123456789abcdef"}}},
    {"velko_signin_forget_here", json::object()},
};

class CommandsTest : public SigninEnv {
protected:
    // The blanks around the 0 are deliberate: the value has to count as off with them too.
    void switch_off() { m_env.set("VELKO_SHARED_SIGNIN", " 0\n"); }

    HeadlessShell m_shell;
};

TEST_F(CommandsTest, EveryCommandButForgetRefusesAPageThatIsNotTheOwnPage) {
    store(record_text());
    auto before = stored();
    set_marker("1000\n");
    // Now each window breaks the own-page rule in its own way: "velko-battle-1" is still on the
    // panel page but has the wrong label, while "main" has the right label on the wrong host. That
    // host is granted the commands as well, so the refusals come from the gate and not from a
    // missing grant.
    m_shell.app().simulate_navigation("main", std::string(signin_test::other_page));
    // The navigation ends later on the loop; a call made before that could still find the panel
    // page and pass the gate.
    ASSERT_TRUE(
        eventually([&] { return m_shell.app().window_state("main")->url == signin_test::other_page; }));
    // The second round proves the order of the checks: a switched-off command answers the own page
    // without an error, so "no" here means that the gate comes before the switch.
    for (bool on : {true, false}) {
        if (!on) switch_off();
        for (const char* window : {"velko-battle-1", "main"}) {
            for (const auto& call : k_gated) {
                SCOPED_TRACE(std::string(call.command) + " from " + window +
                             (on ? "" : ", shared sign-in off"));
                auto reply = m_shell.call(window, call.command, call.args);
                ASSERT_FALSE(reply);
                EXPECT_EQ(reply.error(), "no");
            }
        }
    }
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(signin::read_signed_out_at(dir()), 1000);
    EXPECT_THAT(m_shell.operations("velko-battle-1"), IsEmpty());

    // The same pages may sign out.
    m_env.set("VELKO_SHARED_SIGNIN", std::nullopt);
    // A text that is no record lets the sign-out run without a web call. The entry is still
    // removed and the marker still advances, but the answer is false.
    store("not a record");
    auto reply = m_shell.call("velko-battle-1", "velko_signin_forget");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, json(false));
    EXPECT_FALSE(stored());
    EXPECT_GT(signin::read_signed_out_at(dir()), 1000);
}

TEST_F(CommandsTest, ArgumentsAreCheckedBeforeTheGate) {
    struct Case {
        const char* window;
        const char* command;
        json args;
        const char* key;
    };
    // The rows from "velko-battle-1" prove the order: that window fails the gate, so with the gate
    // first they would get "no" instead of the message about the argument. A missing key, a null
    // and a wrong type all give the same message.
    const std::vector<Case> cases = {
        {"main", "velko_signin_mint", json::object(), "access"},
        {"main", "velko_signin_mint", {{"access", nullptr}}, "access"},
        {"main", "velko_signin_mint", {{"access", 5}}, "access"},
        {"velko-battle-1", "velko_signin_share", {{"ticket", json::array()}}, "ticket"},
        {"velko-battle-1", "velko_signin_share", json::object(), "ticket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump() + " from " + c.window);
        auto reply = m_shell.call(c.window, c.command, c.args);
        ASSERT_FALSE(reply);
        EXPECT_THAT(reply.error(),
                    HasSubstr("invalid args `" + std::string(c.key) + "` for command `" + c.command));
    }
    EXPECT_FALSE(lock_file_exists());
}

TEST_F(CommandsTest, WithSharedSignInOffNothingIsReadOrChanged) {
    store(record_text());
    auto before = stored();
    set_marker("1234\n");
    switch_off();
    // Starts at 0 so that the 1234 expected further down can only come from forget-here.
    last_seen_signout = 0;
    const std::vector<std::pair<Call, json>> cases = {
        {k_gated[0], {{"signed_in", false}}},
        {k_gated[1], false},
        {k_gated[2], false},
        {{"velko_signin_forget", json::object()}, false},
    };
    // Being switched off is a normal answer, not a rejection: the state says signed_in false
    // although a valid record is stored, and the other commands say false.
    for (const auto& [call, expected] : cases) {
        SCOPED_TRACE(call.command);
        auto reply = m_shell.call("main", call.command, call.args);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(*reply, expected);
    }
    EXPECT_EQ(m_store->calls(), 0u);
    EXPECT_EQ(signin::read_signed_out_at(dir()), 1234);
    EXPECT_FALSE(lock_file_exists());
    EXPECT_THAT(m_shell.operations("main"), IsEmpty());

    // Forget-here clears and reloads all the same, and notes the marker as it stands.
    auto lines = log_lines_of([&] {
        auto reply = m_shell.call("main", "velko_signin_forget_here");
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(*reply, json(false));
    });
    // The only line: there is no "forget: no record" before it, as there is when the switch is on.
    EXPECT_THAT(lines, ElementsAre("[velko-signin] forget: this app clears its cookies now"));
    // ElementsAre fixes the order too. The data has to be cleared before the navigation, or the
    // panel would load with the old cookies.
    EXPECT_THAT(m_shell.operations("main"),
                ElementsAre("clear_all_browsing_data", "navigate " + std::string(signin_test::panel_url)));
    EXPECT_EQ(last_seen_signout.load(), 1234);
    EXPECT_EQ(stored(), before);
}

TEST_F(CommandsTest, TheStateReadsTheStoredRecord) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool unreadable;
        bool signed_in;
    };
    const std::vector<Case> cases = {
        {"a valid record", record_text(), false, true},
        {"no entry", std::nullopt, false, false},
        {"a text that is no record", R"({"v":1,"user_id":"","refresh_token":"refresh-token-0123456789"})",
         false, false},
        {"an unreadable store", record_text(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store outlives a row, so without this the record of the first row would still be
        // there for "no entry".
        ASSERT_TRUE(signin::vault_delete(signin::vault_target()));
        if (c.stored) store(*c.stored);
        m_store->fail_reads(c.unreadable);
        auto reply = m_shell.call("main", "velko_signin_state");
        ASSERT_TRUE(reply) << reply.error();
        // Comparing the dumped text also rules out further keys in the reply.
        EXPECT_EQ(reply->dump(), c.signed_in ? R"({"signed_in":true})" : R"({"signed_in":false})");
    }
}

TEST_F(CommandsTest, TheStateIsReadOffTheEventLoop) {
    // A read that waits, as one does while the Secret Service shows its unlock prompt.
    store(record_text());
    // Two promises keep the read open: "reading" tells the test that the command has reached the
    // store, and "answered" lets it go on. set_value throws when called twice, so the callback
    // counts on a single read while it is installed.
    std::promise<void> reading;
    std::promise<void> answered;
    std::shared_future<void> go_on = answered.get_future().share();
    m_store->on_call([&reading, go_on](std::string_view operation) {
        if (operation != "read") return;
        reading.set_value();
        go_on.wait();
    });
    // The call returns only with its reply, so it waits on a thread of its own while the test
    // tries the loop.
    auto state =
        std::async(std::launch::async, [this] { return m_shell.call("main", "velko_signin_state"); });
    // The time limit turns a command that never reaches the store into a failed test instead of a
    // hang.
    ASSERT_EQ(reading.get_future().wait_for(10s), std::future_status::ready);

    // Meanwhile the loop answers, and so do the page's other calls.
    EXPECT_TRUE(m_shell.window("main").webview().url());
    // A blank token is turned down before the store is asked, so this call does not run into the
    // held read.
    auto other = m_shell.call("main", "velko_signin_mint", {{"access", " "}});
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "bad-token");

    answered.set_value();
    // The reply is awaited before the callback is removed, because until then the callback may
    // still be running and it refers to the local promise.
    auto reply = state.get();
    m_store->on_call(nullptr);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(), R"({"signed_in":true})");
}

TEST_F(CommandsTest, TheJobsWordsBecomeTheRejection) {
    struct Case {
        const char* command;
        json args;
        const char* word;
    };
    const std::vector<Case> cases = {
        {"velko_signin_mint", {{"access", "   "}}, "bad-token"},
        {"velko_signin_mint", {{"access", ""}}, "bad-token"},
        {"velko_signin_share", {{"ticket", "\n"}}, "bad-ticket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto reply = m_shell.call("main", c.command, c.args);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), c.word);
    }
    // With the store unreadable both sign-outs fail, and forget-here must then leave its window as
    // it is: no clearing and no reload, as the check after the loop shows.
    m_store->fail_reads(true);
    for (const char* command : {"velko_signin_forget", "velko_signin_forget_here"}) {
        SCOPED_TRACE(command);
        auto reply = m_shell.call("main", command);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), "no-vault");
    }
    EXPECT_THAT(m_shell.operations("main"), IsEmpty());
}

TEST_F(CommandsTest, ForgetHereWhileTheLockIsHeldLeavesTheWindowAlone) {
    set_marker("1000\n");
    last_seen_signout = 1000;
    // "held" has to live to the end of the test. The job waits three seconds for the lock before
    // it gives up with "busy".
    auto held = signin::acquire_device_lock(dir(), 0ms);
    ASSERT_TRUE(held);
    auto reply = m_shell.call("main", "velko_signin_forget_here");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "busy");
    EXPECT_THAT(m_shell.operations("main"), IsEmpty());
    // The failed sign-out must not move the last-seen value either, or a later comparison with the
    // marker would start from a wrong baseline.
    EXPECT_EQ(last_seen_signout.load(), 1000);
}

class FurtherStartPageTest : public SigninEnv {
protected:
    // Another path on the panel's host. The own-page rule compares scheme and host but not the
    // path, so this window passes the gate.
    HeadlessShell m_shell{"https://panel.example/app/other?x=1"};
};

TEST_F(FurtherStartPageTest, ForgetHereNotesItsOwnSignOutAndReloadsTheBuiltInPanel) {
    set_marker("1000\n");
    last_seen_signout = 1000;
    store("not a record");
    auto lines = log_lines_of([&] {
        auto reply = m_shell.call("main", "velko_signin_forget_here");
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(*reply, json(false));
    });
    EXPECT_THAT(lines, ElementsAre("[velko-signin] forget: no record",
                                   "[velko-signin] forget: this app clears its cookies now"));
    std::int64_t marker = signin::read_signed_out_at(dir());
    EXPECT_GT(marker, 1000);
    EXPECT_EQ(last_seen_signout.load(), marker) << "its own watcher will not react to it";
    // The reload goes to the panel address given with the gate, not back to the page this window
    // started on.
    EXPECT_THAT(m_shell.operations("main"),
                ElementsAre("clear_all_browsing_data", "navigate " + std::string(signin_test::panel_url)));
    EXPECT_THAT(m_shell.operations("velko-battle-1"), IsEmpty());
    EXPECT_FALSE(stored());
}

} // namespace
} // namespace velko::signin_app
