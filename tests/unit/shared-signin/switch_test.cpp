/*
 * Tests the environment switch that turns shared sign-in off and the words that stand for the
 * sign-in outcomes. Both are fixed texts, so the expected values are written out in full.
 */
#include "velko/signin/signout.hpp"

#include <gtest/gtest.h>

#include "scoped_env.hpp"

namespace velko::signin {
namespace {

TEST(SharedSigninEnabled, IsOffOnlyForATrimmedZero) {
    // Only a value that is exactly 0 after trimming switches it off. Words such as "false" or
    // "off" leave it on, as do an empty value and one that is not UTF-8. The split literal keeps
    // the digit 0 from being read as part of the escape before it.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"0", false},
        {" 0\n", false},
        {"\t0\t", false},
        {"\xC2\xA0"
         "0\xE2\x80\xA8",
         false}, // Unicode white space
        {"00", true},
        {"false", true},
        {"off", true},
        {"no", true},
        {"", true},
        {"0\xFF", true}, // not UTF-8
        {"0 0", true},
        {std::nullopt, true},
    };
    for (const auto& [value, enabled] : cases) {
        ScopedEnv env;
        env.set("VELKO_SHARED_SIGNIN", value);
        EXPECT_EQ(shared_signin_enabled(), enabled) << (value ? "\"" + *value + "\"" : "unset");
    }
}

// Each word is pinned on its own, so renaming an outcome in the code does not silently change its
// text.
TEST(OutcomeWords, AreTheFixedTexts) {
    EXPECT_EQ(outcome_word(SigninOutcome::No), "no");
    EXPECT_EQ(outcome_word(SigninOutcome::Busy), "busy");
    EXPECT_EQ(outcome_word(SigninOutcome::NoVault), "no-vault");
    EXPECT_EQ(outcome_word(SigninOutcome::BadToken), "bad-token");
    EXPECT_EQ(outcome_word(SigninOutcome::BadTicket), "bad-ticket");
    EXPECT_EQ(outcome_word(SigninOutcome::Refused), "refused");
    EXPECT_EQ(outcome_word(SigninOutcome::Unavailable), "unavailable");
    EXPECT_EQ(outcome_word(SigninOutcome::BadReply), "bad-reply");
    EXPECT_EQ(outcome_word(SigninOutcome::Offline), "offline");
    EXPECT_EQ(outcome_word(SigninOutcome::NoRecord), "no-record");
    EXPECT_EQ(outcome_word(SigninOutcome::Worker), "worker");
}

} // namespace
} // namespace velko::signin
