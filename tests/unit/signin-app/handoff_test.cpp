// The start-up hand-off on the paths that make no web call, and its baseline of the last-seen
// sign-out marker.
#include "velko/signin_app/handoff.hpp"

#include "signin_env.hpp"
#include "velko/signin/signin_dir.hpp"
#include "velko/signin_app/last_seen.hpp"

namespace velko::signin_app {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

const std::string k_start = "https://localhost/app/kestrel?standalone=1&sv=1.0.0.2";

class HandoffTest : public SigninEnv {};

// Whatever keeps the record from being used, the start URL comes back unchanged and the reason
// shows only in the log line.
TEST_F(HandoffTest, WithoutAUsableRecordTheStartUrlOpens) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool store_unreadable;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"no entry", std::nullopt, false, "[velko-signin] start: own sign-in (no-record)"},
        {"a text that is no record", "not json", false, "[velko-signin] start: own sign-in (no-record)"},
        {"store unreadable", record_text(), true, "[velko-signin] start: own sign-in (no-vault)"},
    };
    // The rows share one store, so their order matters: the row without an entry must come first,
    // as nothing deletes a text stored by an earlier row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) store(*c.stored);
        m_store->fail_reads(c.store_unreadable);
        std::string url;
        auto lines = log_lines_of([&] { url = shared_session_handoff(k_start); });
        EXPECT_EQ(url, k_start);
        EXPECT_THAT(lines, ElementsAre(c.line));
        // The hand-off leaves even an unusable text in place, whereas the forget job removes it.
        EXPECT_EQ(stored(), c.stored);
        EXPECT_FALSE(lock_file_exists());
    }
}

TEST_F(HandoffTest, TheBaselineIsTakenEvenWhenTheLockIsHeld) {
    store(record_text());
    auto before = stored();
    set_marker("2000\n");
    // Higher than the marker's 2000 on purpose: keeping the larger of the two would leave 5000 and
    // fail the check below.
    last_seen_signout = 5000; // replaced, not merely raised
    auto held = signin::acquire_device_lock(dir(), 0ms);
    ASSERT_TRUE(held);
    std::string url;
    auto lines = log_lines_of([&] { url = shared_session_handoff(k_start); });
    EXPECT_EQ(url, k_start);
    EXPECT_THAT(lines, ElementsAre("[velko-signin] start: own sign-in (busy)"));
    EXPECT_EQ(last_seen_signout.load(), 2000);
    EXPECT_EQ(stored(), before);
}

TEST_F(HandoffTest, NoMarkerGivesABaselineOfZero) {
    // Any value but 0 would do; it shows that a missing marker resets the baseline instead of
    // leaving the old one.
    last_seen_signout = 7;
    auto lines = log_lines_of([&] { (void)shared_session_handoff(k_start); });
    EXPECT_EQ(last_seen_signout.load(), 0);
}

} // namespace
} // namespace velko::signin_app
