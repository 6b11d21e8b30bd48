// The sign-in jobs on the paths that make no web call: blank texts, a held lock, and the sign-out
// without a stored record.
#include "velko/signin_app/jobs.hpp"

#include <future>

#include "signin_env.hpp"
#include "velko/signin/signin_dir.hpp"
#include "velko/signin/signout.hpp"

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
        auto lines = log_lines_of(
            [&] { outcome = c.mint ? signin_mint_job(dir(), c.text) : signin_adopt_job(dir(), c.text); });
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
        auto mint = std::async(std::launch::async, [&] { return signin_mint_job(dir(), "access"); });
        auto adopt = std::async(std::launch::async, [&] { return signin_adopt_job(dir(), "ticket"); });
        auto forget = std::async(std::launch::async, [&] { return signin_forget_job(dir()); });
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
        auto lines = log_lines_of([&] { outcome = signin_forget_job(dir()); });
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
    auto lines = log_lines_of([&] { outcome = signin_forget_job(dir()); });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), SigninOutcome::NoVault);
    EXPECT_THAT(lines, ElementsAre("[velko-signin] forget: no-vault"));
    EXPECT_EQ(signin::read_signed_out_at(dir()), 5);
    EXPECT_FALSE(lock_file_exists());
}

} // namespace
} // namespace velko::signin_app
