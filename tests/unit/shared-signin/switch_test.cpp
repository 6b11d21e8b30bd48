#include "velko/signin/signout.hpp"

#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "velko/signin/text.hpp"

namespace velko::signin {
namespace {

TEST(SharedSigninEnabled, IsOffOnlyForATrimmedZero) {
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

TEST(TrimWhiteSpace, TrimsWholeCharactersOnly) {
    EXPECT_EQ(trim_white_space(" \t\r\n\v\f a b \xE3\x80\x80"), "a b");
    EXPECT_EQ(trim_white_space("\xC2\x85"
                               "x"
                               "\xE2\x80\x8A"),
              "x");
    // A malformed byte is no white space and stops the trim.
    EXPECT_EQ(trim_white_space("\x80 x \xA0"), "\x80 x \xA0");
    // U+200B (zero width space) is not White_Space.
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B");
    EXPECT_EQ(trim_white_space("   "), "");
}

TEST(IsValidUtf8, RefusesMalformedSequences) {
    EXPECT_TRUE(is_valid_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));     // a surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xE2\x82"));         // cut short
}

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
