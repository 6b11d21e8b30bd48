// The sign-in jobs on the paths that make no web call: blank texts, a held lock, the sign-out
// without a stored record, and the unlock of the store that comes before the device lock in every
// operation that takes it.
#include "velko/signin_app/jobs.hpp"

#include <functional>
#include <future>

#include "signin_env.hpp"
#include "velko/signin/signin_dir.hpp"
#include "velko/signin/signout.hpp"
#include "velko/signin_app/handoff.hpp"

namespace velko::signin_app {
namespace {

using namespace std::chrono_literals;
using signin::SigninOutcome;
using testing::ElementsAre;

class JobsTest : public SigninEnv {};

TEST_F(JobsTest, BlankTextsEndBeforeTheLockIsTaken) {
    struct Case {
        const char* name;
        bool mint;
        std::string text;
        SigninOutcome word;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"empty token", true, "", SigninOutcome::BadToken, "[velko-signin] mint: bad-token"},
        {"spaces", true, "   ", SigninOutcome::BadToken, "[velko-signin] mint: bad-token"},
        {"tab and line feed", true, "\t\n", SigninOutcome::BadToken, "[velko-signin] mint: bad-token"},
        {"empty ticket", false, "", SigninOutcome::BadTicket, "[velko-signin] adopt: bad-ticket"},
        {"ideographic space", false, "\xE3\x80\x80", SigninOutcome::BadTicket,
         "[velko-signin] adopt: bad-ticket"},
    };
    store(record_text());
    auto before = stored();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result<void, SigninOutcome> outcome;
        auto lines = log_lines_of([&] {
            outcome = c.mint ? on_blocking_pool([&] { return signin_mint_job(dir(), c.text); })
                             : on_blocking_pool([&] { return signin_adopt_job(dir(), c.text); });
        });
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), c.word);
        EXPECT_THAT(lines, ElementsAre(c.line));
    }
    // No lock was ever taken and the store was never asked.
    EXPECT_FALSE(lock_file_exists());
    EXPECT_EQ(m_store->calls(), 0u);
    EXPECT_EQ(stored(), before);
}

TEST_F(JobsTest, AHeldLockMakesEveryJobBusyAndChangesNothing) {
    store(record_text());
    auto before = stored();
    set_marker("1000\n");
    auto held = signin::acquire_device_lock(dir(), 0ms);
    ASSERT_TRUE(held);

    std::vector<std::string> lines;
    lines = log_lines_of([&] {
        // Side by side: each waits out its own three seconds.
        auto mint = std::async(std::launch::async, [&] {
            return on_blocking_pool([&] { return signin_mint_job(dir(), "access"); });
        });
        auto adopt = std::async(std::launch::async, [&] {
            return on_blocking_pool([&] { return signin_adopt_job(dir(), "ticket"); });
        });
        auto forget = std::async(std::launch::async,
                                 [&] { return on_blocking_pool([&] { return signin_forget_job(dir()); }); });
        auto minted = mint.get();
        auto adopted = adopt.get();
        auto forgotten = forget.get();
        ASSERT_FALSE(minted);
        EXPECT_EQ(minted.error(), SigninOutcome::Busy);
        ASSERT_FALSE(adopted);
        EXPECT_EQ(adopted.error(), SigninOutcome::Busy);
        ASSERT_FALSE(forgotten);
        EXPECT_EQ(forgotten.error(), SigninOutcome::Busy);
    });
    std::sort(lines.begin(), lines.end());
    EXPECT_THAT(lines, ElementsAre("[velko-signin] adopt: busy", "[velko-signin] forget: busy",
                                   "[velko-signin] mint: busy"));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(signin::read_signed_out_at(dir()), 1000);
    // The held lock is still this test's own.
    EXPECT_TRUE(lock_file_exists());
}

TEST_F(JobsTest, ForgetWithoutARecordAdvancesTheMarker) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"no entry", std::nullopt},
        {"a text that is no record", R"({"v":2,"user_id":"u","refresh_token":"refresh-token-0123456789"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) store(*c.stored);
        set_marker("5\n");
        Result<bool, SigninOutcome> outcome = false;
        auto lines =
            log_lines_of([&] { outcome = on_blocking_pool([&] { return signin_forget_job(dir()); }); });
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(*outcome);
        EXPECT_THAT(lines, ElementsAre("[velko-signin] forget: no record"));
        EXPECT_FALSE(stored());
        EXPECT_GT(signin::read_signed_out_at(dir()), 5);
        EXPECT_FALSE(lock_file_exists());
    }
}

TEST_F(JobsTest, ForgetWithAnUnreadableStoreIsNoVault) {
    store(record_text());
    set_marker("5\n");
    m_store->fail_reads(true);
    Result<bool, SigninOutcome> outcome = false;
    auto lines = log_lines_of([&] { outcome = on_blocking_pool([&] { return signin_forget_job(dir()); }); });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), SigninOutcome::NoVault);
    EXPECT_THAT(lines, ElementsAre("[velko-signin] forget: no-vault"));
    EXPECT_EQ(signin::read_signed_out_at(dir()), 5);
    EXPECT_FALSE(lock_file_exists());
}

// Each operation that takes the device lock, reduced to its outcome word ("ok" on success; the
// hand-off gives it only in its log line, and here nothing).
struct LockingOperation {
    const char* name;
    bool calls_the_vendor; // with the lock had, it goes on to a web call
    std::function<std::string(const std::filesystem::path& dir)> run;
};

std::string word_of(const auto& outcome) {
    return outcome ? "ok" : std::string(signin::outcome_word(outcome.error()));
}

const std::vector<LockingOperation> k_locking = {
    {"mint job", true,
     [](const auto& dir) {
         return word_of(on_blocking_pool([&] { return signin_mint_job(dir, "access"); }));
     }},
    {"adopt job", true,
     [](const auto& dir) {
         return word_of(on_blocking_pool([&] { return signin_adopt_job(dir, "ticket"); }));
     }},
    {"forget job", false,
     [](const auto& dir) { return word_of(on_blocking_pool([&] { return signin_forget_job(dir); })); }},
    {"sign-out (the command-line mode's)", false,
     [](const auto& dir) { return word_of(signin::shared_sign_out(signin::make_signin_context(dir))); }},
    {"start-up hand-off", false,
     [](const auto&) {
         (void)shared_session_handoff("https://localhost/app/kestrel");
         return std::string();
     }},
};

// The word of the operation, or for the hand-off the one in its log line.
std::string outcome_word(const std::string& word, const std::vector<std::string>& lines) {
    if (!word.empty() || lines.empty()) return word;
    const std::string& line = lines.back();
    auto open = line.find("own sign-in (");
    return open == std::string::npos ? "ok" : line.substr(open + 13, line.size() - open - 14);
}

TEST_F(JobsTest, TheStoreIsUnlockedBeforeTheLockIsTaken) {
    // The unlock may wait for the user without a time limit; under the lock it would keep every other
    // shell out for as long, and after 20 s let one in beside it.
    std::vector<std::string> operations;
    bool locked_at_unlock = false;
    m_store->on_call([&](std::string_view operation) {
        operations.emplace_back(operation);
        if (operation == "unlock") locked_at_unlock = lock_file_exists();
    });
    for (const auto& c : k_locking) {
        if (c.calls_the_vendor) continue;
        SCOPED_TRACE(c.name);
        operations.clear();
        locked_at_unlock = true;
        (void)log_lines_of([&] { (void)c.run(dir()); });
        ASSERT_FALSE(operations.empty());
        EXPECT_EQ(operations.front(), "unlock");
        EXPECT_FALSE(locked_at_unlock);
    }

    // The mint and adopt jobs with the lock held elsewhere: busy, but unlocked first.
    auto held = signin::acquire_device_lock(dir(), 0ms);
    ASSERT_TRUE(held);
    for (const auto& c : k_locking) {
        if (!c.calls_the_vendor) continue;
        SCOPED_TRACE(c.name);
        operations.clear();
        std::string word;
        auto lines = log_lines_of([&] { word = c.run(dir()); });
        EXPECT_EQ(outcome_word(word, lines), "busy");
        EXPECT_THAT(operations, ElementsAre("unlock"));
    }
}

TEST_F(JobsTest, AnUnlockTheUserRefusesEndsTheOperationBeforeTheLock) {
    store(record_text());
    auto before = stored();
    set_marker("5\n");
    m_store->fail_unlocks(true);
    std::vector<std::string> operations;
    m_store->on_call([&](std::string_view operation) { operations.emplace_back(operation); });
    for (const auto& c : k_locking) {
        SCOPED_TRACE(c.name);
        operations.clear();
        std::string word;
        auto lines = log_lines_of([&] { word = c.run(dir()); });
        EXPECT_EQ(outcome_word(word, lines), "no-vault");
        EXPECT_THAT(operations, ElementsAre("unlock")) << "nothing is read, written or removed";
        EXPECT_FALSE(lock_file_exists());
    }
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(signin::read_signed_out_at(dir()), 5);
}

TEST_F(JobsTest, AJobOffTheBlockingPoolIsAnInternalFailure) {
    // On the main thread or a worker its lock wait and web calls would hold up everything behind it.
    EXPECT_DEATH((void)signin_forget_job(dir()), "the sign-in forget job runs off the blocking pool");
}

} // namespace
} // namespace velko::signin_app
