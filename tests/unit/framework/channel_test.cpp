/*
 * Drives a headless application through its command channel, events, window handles and shutdown,
 * and checks what comes back. All but two of the tests build a Harness, which starts the
 * application with a set of granted commands, opens its windows and waits until they have loaded.
 * Calls then go to the test handler or to a core plugin, and the reply returns as a result holding
 * either a JSON value or an error text. Work runs on the event loop and on runtime threads as well
 * as in the test, so where a check depends on work still under way, the test first calls `settled`
 * or `wait_for_exit`.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "settled.hpp"
#include "test_app.hpp"
#include "velko/framework/headless.hpp"

using namespace velko::framework;
using namespace velko::framework::testing;
using namespace std::chrono_literals;

namespace {

struct Counters {
    // Atomic, so the test can read it whichever thread the handler runs on.
    std::atomic<int> handler_calls{0};
};

// A handler with one command per way of answering (or failing to).
InvokeHandler test_handler(std::shared_ptr<Counters> counters) {
    // The return value tells whether the command is known, not whether it has been answered: true
    // also covers an answer that comes later or never, false leads to "not found" unless an answer
    // has already gone out.
    return [counters](Invocation inv) -> bool {
        // Counted before the command is looked at, so a call that ends as unknown counts too.
        // RefusedCallsReachNoHandler relies on this when it expects zero.
        ++counters->handler_calls;
        const std::string& cmd = inv.command();
        if (cmd == "echo") {
            inv.resolve(inv.args());
        } else if (cmd == "async_echo") {
            // The call moves into the task, which answers after the handler has already returned
            // true. `cmd` may refer into `inv`, so no branch reads it after such a move.
            Runtime::shared().spawn([inv = std::move(inv)]() mutable {
                std::this_thread::sleep_for(5ms);
                inv.resolve(inv.args());
            });
        } else if (cmd == "drop") {
            // returns true without answering: the framework rejects the dropped call
        } else if (cmd == "drop_in_task") {
            // The task now owns the call and ends without using it. The expected rejection
            // therefore has to come from the end of the call itself, not from the handler's
            // return.
            Runtime::shared().spawn([inv = std::move(inv)]() mutable { (void)inv; });
        } else if (cmd == "twice") {
            // The first answer wins. A later resolve or reject returns false and sends nothing, so
            // the caller sees 1.
            EXPECT_TRUE(inv.resolve(1));
            EXPECT_FALSE(inv.resolve(2));
            EXPECT_FALSE(inv.reject("late"));
        } else if (cmd == "answer_then_false") {
            inv.resolve(5);
            // False after an answer must not add a "not found" reply: the caller still gets 5, and
            // only once.
            return false;
        } else if (cmd == "throws") {
            // Leaves the handler with the call unanswered. The caller is told the same as for a
            // dropped call; the text "boom" does not appear in the reply.
            throw std::runtime_error("boom");
        } else if (cmd == "raw_echo") {
            // Raw bytes come back as a JSON array of numbers, so "AB" gives [65,66]. The string
            // "not raw" marks a call that came without a raw body, which keeps it apart from an
            // empty body, answered with [].
            inv.resolve(inv.body().raw ? nlohmann::json(*inv.body().raw) : nlohmann::json("not raw"));
        } else if (cmd == "reject") {
            inv.reject("no");
        } else {
            return false;
        }
        return true;
    };
}

// A running application with the test handler installed. `counters` is shared with the handler's
// closure, so a test can read the count while the application holds on to the handler.
struct Harness {
    std::shared_ptr<Counters> counters = std::make_shared<Counters>();
    std::unique_ptr<HeadlessApp> app;

    explicit Harness(std::initializer_list<std::string> keys, std::vector<std::string> windows = {"main"}) {
        Builder builder;
        builder.invoke_handler(test_handler(counters));
        // Captures the labels by copy, so the callback does not depend on the constructor's
        // parameter.
        builder.setup([windows](AppHandle handle) -> velko::Result<void> {
            for (const auto& label : windows) {
                auto built = handle.build_window(window_at(label));
                // The first window that cannot be built ends the setup with its error, and the
                // start of the application fails with it.
                if (!built) return velko::fail(built.error());
            }
            return {};
        });
        auto started = HeadlessApp::start(std::move(builder), context_granting(keys));
        EXPECT_TRUE(started) << (started ? "" : started.error());
        app = std::move(*started);
        // The first documents load on the loop; wait until they have.
        EXPECT_TRUE(settled(*app));
    }

    // Sends one command and returns its reply. The defaults describe a caller that passes the
    // permission check for any granted command: window `main`, the granted origin and the key
    // present. A test overrides only what it wants to differ.
    velko::Result<nlohmann::json> call(const std::string& command,
                                       nlohmann::json args = nlohmann::json::object(),
                                       std::string window = "main", std::string origin = granted_origin) {
        return app->call({.origin = std::move(origin),
                          .window = std::move(window),
                          .command = command,
                          .args = std::move(args),
                          .raw = std::nullopt,
                          .with_key = true});
    }
};

struct ReplyCase {
    const char* command;
    // Absent means that the call must be rejected with the text in `rejection`.
    std::optional<nlohmann::json> value; // expected resolution
    std::string rejection;               // else the expected rejection
};

TEST(Channel, EveryCallIsAnsweredExactlyOnce) {
    const ReplyCase cases[] = {
        {"echo", nlohmann::json{{"a", 1}}, ""},
        {"async_echo", nlohmann::json{{"a", 1}}, ""},
        {"drop", std::nullopt, "command drop ended without a reply"},
        {"drop_in_task", std::nullopt, "command drop_in_task ended without a reply"},
        {"twice", 1, ""},
        {"answer_then_false", 5, ""},
        {"throws", std::nullopt, "command throws ended without a reply"},
        {"reject", std::nullopt, "no"},
        {"unknown", std::nullopt, "command unknown not found"},
        {"plugin:app|nope", std::nullopt, "command plugin:app|nope not found"},
        {"plugin:nope|name", std::nullopt, "command plugin:nope|name not found"},
        {"plugin:app", std::nullopt, "command plugin:app not found"},
    };
    // Kept in a named variable: the strings behind an initializer_list live as long as the list
    // they initialize, so they are still there when the Harness reads them. Every command in the
    // table is granted, so that a rejection comes from the way it is answered and not from the
    // permission check.
    std::initializer_list<std::string> keys = {"echo",
                                               "async_echo",
                                               "drop",
                                               "drop_in_task",
                                               "twice",
                                               "answer_then_false",
                                               "throws",
                                               "reject",
                                               "unknown",
                                               "plugin:app|nope",
                                               "plugin:nope|name",
                                               "plugin:app"};
    Harness h(keys);
    for (const auto& c : cases) {
        // The counter runs over the whole life of the application, so each case compares against
        // its own starting value.
        auto before = h.app->replies_sent();
        auto reply = h.call(c.command, nlohmann::json{{"a", 1}});
        // Asks whether a value is expected at all, not whether the JSON inside it is true.
        if (c.value) {
            ASSERT_TRUE(reply) << c.command << ": " << reply.error();
            EXPECT_EQ(*reply, *c.value) << c.command;
        } else {
            ASSERT_FALSE(reply) << c.command;
            EXPECT_EQ(reply.error(), c.rejection) << c.command;
        }
        // A late second reply would show up here.
        ASSERT_TRUE(settled(*h.app)) << c.command;
        // A rejection counts as a reply too, so the dropped and unknown commands also raise the
        // counter by exactly one.
        EXPECT_EQ(h.app->replies_sent(), before + 1) << c.command;
    }
}

TEST(Channel, LongStringsArriveWhole) {
    Harness h({"echo"});
    // Sent beside the call's text, as the page script sends them, and put back in their places.
    std::string long_text = std::string(70'000, 'a') + std::string("\0\n\"\xC3\xA9", 5);
    // Puts the long string at the top level, in an array and in an object inside that array. The
    // three long strings hold 70,005, 70,005 and 70,006 bytes, with a zero byte, a newline, a
    // quote and a two-byte character near the end, so cutting at a zero byte or escaping wrongly
    // would show.
    nlohmann::json args = {
        {"long", long_text}, {"list", {long_text, {{"deep", long_text + "b"}}}}, {"short", ":0"}};
    EXPECT_EQ(h.call("echo", args).value(), args);
    // The arguments may also be a bare string, with no object around it.
    EXPECT_EQ(h.call("echo", long_text).value(), long_text);
}

TEST(Channel, RawBodiesAreBase64WithoutBlanks) {
    Harness h({"raw_echo"});
    // Padding is optional and leftover bits are dropped: "QUI" carries 18 bits, which give "AB"
    // and two spare bits, while "Q" carries only 6 and gives no byte. The first '=' ends the data,
    // so "=QUJD" is empty and whatever follows the '=' in "QUJD=-_..." is ignored. Before an '=',
    // blanks, control characters, '-' and '_' are refused.
    const struct {
        const char* text;
        // An empty string is a body that decodes to no bytes, which is a success; only an absent
        // value stands for a refusal.
        std::optional<std::string> bytes; // none: refused
    } cases[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QUI", "AB"},
        {"QQ", "A"},
        {"Q", ""},
        {"", ""},
        {"=QUJD", ""},
        {"QUJDRA==", "ABCD"},
        {"QUJD=-_\x80 \n!", "ABC"},
        {"////", "\xFF\xFF\xFF"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"QU JD", std::nullopt},
        {"QUJD\n", std::nullopt},
        {"QUJD\r", std::nullopt},
        {"\tQUJD", std::nullopt},
        {"QU-D", std::nullopt},
        {"QU_D", std::nullopt},
        {"QUJD\x01", std::nullopt},
        {"\xC3\xA9", std::nullopt},
    };
    for (const auto& c : cases) {
        // Calls the application directly, because Harness::call has no way to pass `raw_text`, the
        // body still in its base64 form.
        auto reply = h.app->call({.origin = granted_origin,
                                  .window = "main",
                                  .command = "raw_echo",
                                  .args = nullptr,
                                  .raw = std::nullopt,
                                  .with_key = true,
                                  .raw_text = c.text});
        if (!c.bytes) {
            ASSERT_FALSE(reply) << c.text;
            EXPECT_EQ(reply.error(), "invalid args `raw` for command `raw_echo`: the raw body is not base64");
            continue;
        }
        ASSERT_TRUE(reply) << c.text << ": " << reply.error();
        // Built from a byte vector, so the expected JSON is an array of numbers like the handler's
        // answer. For "" and "Q" that is [], which also shows that an empty body still arrives as
        // a raw one.
        EXPECT_EQ(*reply, nlohmann::json(std::vector<std::uint8_t>(c.bytes->begin(), c.bytes->end())))
            << c.text;
    }
}

TEST(Channel, RefusedCallsReachNoHandler) {
    // Opens a second window whose label the grants do not cover, for the first row of the table.
    Harness h({"echo"}, {"main", "velko-game"});
    struct Case {
        const char* name;
        const char* window;
        const char* origin;
        bool with_key;
        const char* command;
    };
    // Each row differs from a permitted call in one respect: the window, the origin, the key or
    // the command. A refusal can thus be put down to that one condition.
    const Case cases[] = {
        {"window outside the grants", "velko-game", granted_origin, true, "echo"},
        {"foreign page", "main", "https://evil.example/", true, "echo"},
        {"shown from a string", "main", "about:blank", true, "echo"},
        {"frame without the key", "main", granted_origin, false, "echo"},
        {"command without grant", "main", granted_origin, true, "drop"},
        {"core command without grant", "main", granted_origin, true, "plugin:app|name"},
    };
    for (const auto& c : cases) {
        // Arguments that are not even JSON: the check comes before they are read.
        auto reply = h.app->call({.origin = c.origin,
                                  .window = c.window,
                                  .command = c.command,
                                  .args_text = "{\"a\":",
                                  .raw = std::nullopt,
                                  .with_key = c.with_key});
        ASSERT_FALSE(reply) << c.name;
        // Getting this text instead of a JSON error proves that the permission check ran before
        // the arguments were parsed.
        EXPECT_EQ(reply.error(), "Command " + std::string(c.command) + " not allowed by ACL") << c.name;
    }
    // The same broken arguments from a permitted caller do get as far as the parser. The five
    // bytes {"a": are consumed, and the error names offset 5, where the text ends.
    auto unreadable = h.app->call({.origin = granted_origin,
                                   .window = "main",
                                   .command = "echo",
                                   .args_text = "{\"a\":",
                                   .raw = std::nullopt,
                                   .with_key = true});
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(
        unreadable.error(),
        "invalid args `args` for command `echo`: JSON syntax error at byte 5: the text ends where a value "
        "should be");
    // Must be read before the call below, which does reach the handler. Zero covers the six
    // refused calls and the one with unreadable arguments.
    EXPECT_EQ(h.counters->handler_calls.load(), 0);
    // The local origin is granted as well.
    auto local = h.call("echo", nlohmann::json{{"x", true}}, "main", "velko-app://localhost/index.html");
    ASSERT_TRUE(local) << local.error();
}

TEST(Channel, CorePluginsAnswerFromTheContext) {
    Harness h({"plugin:app|name", "plugin:app|version", "plugin:app|identifier",
               "plugin:window|current_label", "plugin:window|is_maximized", "plugin:webview|url",
               "plugin:path|join"});
    // The answers come from core plugins; the test handler knows none of these commands.
    EXPECT_EQ(h.call("plugin:app|name").value(), "Velko-test");
    EXPECT_EQ(h.call("plugin:app|version").value(), "1.2.3");
    EXPECT_EQ(h.call("plugin:app|identifier").value(), "io.velko.test");
    EXPECT_EQ(h.call("plugin:window|current_label").value(), "main");
    EXPECT_EQ(h.call("plugin:window|is_maximized").value(), false);
    EXPECT_EQ(h.call("plugin:webview|url").value(), granted_origin);
    // The parts are joined and then normalized: "/a" and "b/../c" make "/a/b/../c", which becomes
    // "/a/c".
    EXPECT_EQ(h.call("plugin:path|join", {{"paths", {"/a", "b/../c"}}}).value(), "/a/c");
}

TEST(Channel, CorePluginsHoldNoWindowMutation) {
    // Goes by names alone: a command passes when none of the verbs occurs anywhere in it. A new
    // core command whose name contains one of them fails here, even if it only reads.
    for (const auto& plugin : core_plugins()) {
        for (std::string_view command : plugin.commands) {
            for (std::string_view verb : {"create", "show", "hide", "close", "set_", "move", "resize",
                                          "focus", "maximize", "minimize", "center", "navigate"}) {
                // These two only report state, but their names contain "maximize" and "focus".
                if (command == "is_maximized" || command == "is_focused") continue;
                EXPECT_EQ(command.find(verb), std::string_view::npos) << plugin.name << "|" << command;
            }
        }
    }
}

// The second window is opened but never listens, so it shows that an event goes only to pages that
// asked for it.
TEST(Events, ReachListeningPagesAndNativeListenersUntilTheDocumentGoes) {
    Harness h({"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit"},
              {"main", "velko-battle-1"});
    auto handle = h.app->handle();
    std::atomic<int> native{0};
    handle.listen("velko://update-progress", [&](const Event& e) {
        EXPECT_EQ(e.payload["received"], 3);
        ++native;
    });
    ASSERT_TRUE(h.call("plugin:event|listen", {{"event", "velko://update-progress"}, {"handler", 7}}));
    ASSERT_TRUE(handle.emit("velko://update-progress", {{"received", 3}, {"total", 0}, {"percent", -1}}));
    // Nobody listens for this name, so neither the page's record nor the native count may grow.
    ASSERT_TRUE(handle.emit("velko://other", nullptr));
    // Emitting from a page reaches the same listeners.
    ASSERT_TRUE(
        h.call("plugin:event|emit", {{"event", "velko://update-progress"}, {"payload", {{"received", 3}}}}));

    auto state = h.app->window_state("main");
    ASSERT_EQ(state->page_events.size(), 2u);
    EXPECT_EQ(state->page_events[0].name, "velko://update-progress");
    // The members are in alphabetical order because nlohmann::json sorts its keys, whatever order
    // the payload was written in.
    EXPECT_EQ(state->page_events[0].payload.dump(), R"({"percent":-1,"received":3,"total":0})");
    EXPECT_TRUE(h.app->window_state("velko-battle-1")->page_events.empty()); // it does not listen
    EXPECT_EQ(native.load(), 2);

    // A new document has none of the old one's listeners.
    h.app->simulate_navigation("main", "https://app.velko.example/next");
    // The navigation finishes on the loop. Emitting before that could still reach the old
    // document's listener.
    ASSERT_TRUE(settled(*h.app));
    ASSERT_TRUE(handle.emit("velko://update-progress", {{"received", 3}}));
    // Still two: the third event found no listener in the new document.
    EXPECT_EQ(h.app->window_state("main")->page_events.size(), 2u);

    // The event name is checked: one with a blank and an exclamation mark is refused, although the
    // command itself is granted.
    ASSERT_FALSE(h.call("plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}}));
}

TEST(Events, APayloadTextReachesThePageInItsMemberOrder) {
    Harness h({"plugin:event|listen"}, {"main", "velko-battle-1"});
    auto handle = h.app->handle();
    std::atomic<int> native{0};
    handle.listen("velko://update-progress", [&](const Event& e) {
        // Comparing JSON objects ignores the order in which members were written, so this one
        // check fits both the ordered and the sorted payload.
        EXPECT_EQ(e.payload, (nlohmann::json{{"received", 3}, {"total", 0}, {"percent", -1}}));
        ++native;
    });
    for (const char* window : {"main", "velko-battle-1"}) {
        ASSERT_TRUE(
            h.call("plugin:event|listen", {{"event", "velko://update-progress"}, {"handler", 1}}, window));
    }
    // Keeps the members as written here, unlike a plain nlohmann::json payload, which is sorted.
    auto ordered = JsonText::from({{"received", 3}, {"total", 0}, {"percent", -1}});
    ASSERT_TRUE(handle.emit("velko://update-progress", ordered));
    // Goes to one page only, so `main` records two texts below and `velko-battle-1` three.
    ASSERT_TRUE(handle.emit_to("velko-battle-1", "velko://update-progress", ordered));
    ASSERT_TRUE(handle.emit("velko://update-progress", {{"received", 3}, {"total", 0}, {"percent", -1}}));

    ASSERT_TRUE(settled(*h.app));
    EXPECT_EQ(h.app->window_state("main")->page_event_texts,
              (std::vector<std::string>{R"({"received":3,"total":0,"percent":-1})",
                                        R"({"percent":-1,"received":3,"total":0})"}));
    EXPECT_EQ(h.app->window_state("velko-battle-1")->page_event_texts,
              (std::vector<std::string>{R"({"received":3,"total":0,"percent":-1})",
                                        R"({"received":3,"total":0,"percent":-1})",
                                        R"({"percent":-1,"received":3,"total":0})"}));
    // The native listener hears all three, including the event emitted to a single window.
    EXPECT_EQ(native.load(), 3);

    // A text of the caller's own is one JSON value, written again compactly in its order.
    EXPECT_EQ(JsonText::parse(" {\"b\": [1, 2.5], \"a\": {\"z\": null, \"y\": \"\u00e9\"}} ")->text(),
              R"({"b":[1,2.5],"a":{"z":null,"y":"é"}})");
    // Nothing at all, an unfinished object, text after the value and single quotes: none of these
    // is exactly one JSON value.
    for (const char* broken : {"", "{", "{\"a\":1} x", "'a'"})
        EXPECT_FALSE(JsonText::parse(broken)) << broken;
}

// Work handed on from thread to thread: a blocking job, its continuation on a worker, a post to the
// loop, the navigation that ends later on the loop. Settled means all of it has been carried out.
TEST(Settle, WaitsForWhatTheRuntimeAndTheLoopStillHaveToDo) {
    Harness h({});
    auto window = h.app->handle().get_window("main").value();
    // The cases begin the same navigation from further and further away. In the last two, nothing
    // has been posted to the loop yet when `settled` is called, so looking at the loop alone would
    // report too early.
    const struct {
        const char* name;
        std::function<void(std::string url)> start;
    } cases[] = {
        {"navigation from the test's thread",
         [&](std::string url) {
             ASSERT_TRUE(window.webview().navigate(velko::platform::Url::parse(url).value()));
         }},
        {"navigation from a worker",
         [&](std::string url) {
             // Window and address are captured by copy, since `start` returns long before the task
             // wakes up.
             Runtime::shared().spawn([window, url]() mutable {
                 std::this_thread::sleep_for(20ms); // slow work
                 (void)window.webview().navigate(velko::platform::Url::parse(url).value());
             });
         }},
        {"navigation from a blocking job's continuation",
         [&](std::string url) {
             // The first function runs as a blocking job and its result goes to the second, which
             // navigates. The wait must span the gap between the two.
             Runtime::shared().spawn_blocking<std::string>(
                 [url] {
                     std::this_thread::sleep_for(20ms); // slow work
                     return url;
                 },
                 [window](std::optional<std::string> got) mutable {
                     (void)window.webview().navigate(velko::platform::Url::parse(*got).value());
                 });
         }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh address for each round (/next/1, /next/2, /next/3), so the address left by the
        // previous case cannot pass for this one.
        std::string url = "https://app.velko.example/next/" + std::to_string(++round);
        c.start(url);
        ASSERT_TRUE(settled(*h.app));
        EXPECT_EQ(h.app->window_state("main")->url, url);
    }
}

TEST(Settle, WorkThatDoesNotEndFailsWithWhatIsPendingInsteadOfHanging) {
    Harness h({});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Blocks until the promise is fulfilled, which gives exactly one runtime task that cannot end
    // by itself.
    Runtime::shared().spawn_blocking([released] { released.wait(); });
    auto stuck = h.app->settle(50ms);
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error(),
              "the application did not settle within 50 ms: still 0 posted to the loop, 0 navigations, 1 "
              "runtime tasks");
    // Lets the job end. The same application can then settle, so a wait that timed out does not
    // spoil later ones.
    release.set_value();
    EXPECT_TRUE(settled(*h.app));

    // Once the loop has ended, the runtime is still waited for.
    ASSERT_TRUE(h.app->handle().exit(0));
    ASSERT_EQ(h.app->wait_for_exit(2s), 0);
    std::atomic<bool> done{false};
    Runtime::shared().spawn([&] {
        std::this_thread::sleep_for(20ms); // slow work
        done = true;
    });
    EXPECT_TRUE(settled(*h.app));
    // True only if `settled` really waited for the 20 ms task, with no loop left to run.
    EXPECT_TRUE(done);
}

TEST(Handles, OperationsAreRecordedInOrderAndQueriesAnswerFromAnyThread) {
    Harness h({});
    auto window = h.app->handle().get_window("main").value();
    // Runs the operations on another thread. `get` waits for it to end, so the captured references
    // stay valid and the record is complete when it is read below.
    std::async(std::launch::async, [&] {
        ASSERT_TRUE(window.set_fullscreen(false));
        ASSERT_TRUE(window.unmaximize());
        ASSERT_TRUE(window.set_size({1000.5, 800}));
        ASSERT_TRUE(window.center());
        ASSERT_TRUE(window.set_decorations(false));
        ASSERT_TRUE(window.present());
        auto size = window.inner_size();
        ASSERT_TRUE(size);
        // The query returns the size set just before, fraction included; 1000.5 is exact in
        // binary, so a plain comparison will do.
        EXPECT_EQ(size->width, 1000.5);
        EXPECT_EQ(window.is_decorated().value(), false);
    }).get();
    auto ops = h.app->window_state("main")->operations;
    // Only the operations appear, in call order; the queries for size and decorations leave no
    // entry.
    std::vector<std::string> expected = {"set_fullscreen off",  "unmaximize", "set_size 1000.5x800", "center",
                                         "set_decorations off", "present"};
    EXPECT_EQ(ops, expected);
}

TEST(Handles, WindowLabelsAreUniqueAndTheFirstStateWins) {
    Harness h({});
    auto handle = h.app->handle();
    // The Harness has already built a window labelled `main`.
    auto again = handle.build_window(window_at("main"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "a window with the label `main` already exists");
    // State is kept by type, one value for each. The second int is turned down and the first
    // stays, and a type that was never managed gives a null pointer.
    EXPECT_TRUE(handle.manage<int>(1));
    EXPECT_FALSE(handle.manage<int>(2));
    EXPECT_EQ(*handle.state<int>(), 1);
    EXPECT_EQ(handle.state<double>(), nullptr);
}

TEST(Handles, DocumentStartScriptsComeInOrder) {
    // Builds the application by hand, because the Harness offers no way to set a window's own
    // scripts.
    Builder builder;
    builder.setup([](AppHandle handle) -> velko::Result<void> {
        auto settings = window_at("main");
        settings.initialization_scripts = {"window.__VK_PANEL_URL=\"x\";\n"};
        auto built = handle.build_window(std::move(settings));
        if (!built) return velko::fail(built.error());
        return {};
    });
    auto app = HeadlessApp::start(std::move(builder), context_granting({})).value();
    auto scripts = app->window_state("main")->document_start_scripts;
    // The channel's script comes first, then the global page API, then the window's own, so a
    // window's script can count on the first two having run.
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_NE(scripts[0].find("__VELKO_IPC__"), std::string::npos);
    EXPECT_EQ(scripts[1], global_page_api_script());
    EXPECT_EQ(scripts[2], "window.__VK_PANEL_URL=\"x\";\n");
}

TEST(Handles, NavigationOutcomesReachTheCompletedHandler) {
    // Grants `echo`, so the refusal at the end is due to the page shown and not to a missing
    // grant.
    Harness h({"echo"});
    auto webview = h.app->handle().get_window("main")->webview();
    std::mutex mutex;
    std::vector<NavigationCompleted> seen;
    ASSERT_TRUE(webview.with_webview([&](PlatformWebView& view) {
        view.set_builtin_error_page_enabled(false);
        view.add_navigation_completed([&](PlatformWebView& sender, const NavigationCompleted& done) {
            std::lock_guard lock(mutex);
            seen.push_back(done);
            // Only a failure shows the replacement page. That page's own navigation calls this
            // handler again, and without the condition it would start another one each time.
            if (!done.is_success) (void)sender.navigate_to_string("<p>offline</p>");
        });
    }));
    // Set up before the navigation it is meant for. It applies to one navigation only, so the
    // replacement page loads successfully.
    h.app->fail_next_navigation("main", WebErrorStatus::CannotConnect);
    ASSERT_TRUE(webview.navigate(velko::platform::Url::parse("https://app.velko.example/x").value()));
    ASSERT_TRUE(settled(*h.app));
    {
        std::lock_guard lock(mutex);
        // First the failed navigation, then the replacement page that the handler showed in
        // response.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_FALSE(seen[0].is_success);
        EXPECT_EQ(seen[0].web_error_status, 12);
        EXPECT_TRUE(seen[1].is_success);
    }
    auto state = h.app->window_state("main");
    // A page shown from a string has no address of its own. The failed address is not kept.
    EXPECT_EQ(state->url, "about:blank");
    EXPECT_EQ(state->shown_html, "<p>offline</p>");
    EXPECT_FALSE(state->builtin_error_page);
    // The page shown from a string holds no rights.
    auto reply = h.app->call_from("main", "echo");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Command echo not allowed by ACL");
}

TEST(Lifecycle, TheLoopEndsWithTheLastWindowAndLaterOperationsFailWithoutHanging) {
    Harness h({}, {"main", "second"});
    auto handle = h.app->handle();
    auto main = handle.get_window("main").value();
    h.app->simulate_close("second");
    // One window is still open, so no exit code may arrive within the short wait.
    EXPECT_FALSE(h.app->wait_for_exit(20ms));
    h.app->simulate_close("main");
    ASSERT_EQ(h.app->wait_for_exit(2s), 0);

    // From a worker, after the loop has ended: every operation fails at once, none waits.
    std::promise<std::vector<std::string>> errors;
    Runtime::shared().spawn([&, handle, main]() mutable {
        std::vector<std::string> out;
        // Generic, because the operations return results with different value types; only success
        // or the error text is kept.
        auto record = [&](const auto& result) { out.push_back(result ? std::string("ok") : result.error()); };
        record(main.show());
        record(main.webview().url());
        record(handle.exit(0));
        record(handle.emit("velko://x", nullptr));
        record(handle.build_window(window_at("third")));
        errors.set_value(out);
    });
    auto future = errors.get_future();
    // The time limit turns an operation that hangs into a failed test instead of a stuck one.
    ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
    auto out = future.get();
    // The entries follow the order of the calls above. Window and web view report themselves
    // closed, while operations on the application name the event loop.
    EXPECT_EQ(out[0], "the window is closed");
    EXPECT_EQ(out[1], "the web view is closed");
    EXPECT_EQ(out[2], "the event loop is not running");
    EXPECT_EQ(out[3], "the event loop is not running");
    EXPECT_EQ(out[4], "the event loop is not running");
}

TEST(Lifecycle, ExitCodeAndSetupFailure) {
    Harness h({});
    // An explicit exit ends the loop although `main` is still open, and its code is what the wait
    // returns.
    ASSERT_TRUE(h.app->handle().exit(3));
    EXPECT_EQ(h.app->wait_for_exit(2s), 3);

    Builder failing;
    failing.setup([](AppHandle) -> velko::Result<void> { return velko::fail("boom"); });
    auto app = HeadlessApp::start(std::move(failing), context_granting({}));
    ASSERT_FALSE(app);
    // The setup's own error text is kept behind a fixed prefix.
    EXPECT_EQ(app.error(), "Failed to setup app: boom");
}

TEST(Lifecycle, WindowEventsReachListeners) {
    Harness h({});
    auto window = h.app->handle().get_window("main").value();
    std::atomic<int> focus_in{0}, destroyed{0};
    ASSERT_TRUE(window.on_window_event([&](const WindowEvent& e) {
        // Focused events report both gain and loss of focus, so only the gains are counted: losing
        // and then regaining it gives 1.
        if (e.kind == WindowEvent::Kind::Focused && e.focused) ++focus_in;
        if (e.kind == WindowEvent::Kind::Destroyed) ++destroyed;
    }));
    h.app->simulate_focus("main", false);
    h.app->simulate_focus("main", true);
    EXPECT_EQ(focus_in.load(), 1);
    ASSERT_TRUE(window.close());
    // Closing the only window ends the loop. Waiting for that first makes sure the Destroyed event
    // has been delivered before it is counted.
    ASSERT_EQ(h.app->wait_for_exit(2s), 0);
    EXPECT_EQ(destroyed.load(), 1);
}

} // namespace
