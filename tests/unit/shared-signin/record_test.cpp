/*
 * Tests the shared sign-in record as a value: creating it from a user id and a refresh token,
 * writing it as JSON and reading it back. Creation and reading are driven by tables whose rows
 * state whether a record must result, and reading must refuse what breaks the rules for ids and
 * tokens just as creation does. The writer is checked against exact text and size, and its output
 * is parsed again to close the circle. The last test covers the millisecond clock that stamps a
 * new record, including times before 1970.
 */
#include "velko/signin/record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velko::signin {
namespace {

// The rows below append one foreign character to it. The result has 17 bytes, well within the
// limits, so the character alone can be the reason for a refusal.
const std::string k_token = "abcdefghijklmnop"; // 16 bytes, the shortest allowed

// A refused value gives no record at all; nothing is shortened or cleaned up to make it fit.
TEST(SharedRecordCreate, AppliesTheRecordRules) {
    struct Case {
        const char* name;
        std::string user_id;
        std::string refresh_token;
        bool made;
    };
    // Each length limit has a row on either side: 64 and 65 bytes for the user id, 15 and 16 as
    // well as 4096 and 4097 for the token. The NUL is built with a count, because a plain literal
    // would end at it. The plus, dot and tilde, refused in a user id, are allowed in a token.
    const std::vector<Case> cases = {
        {"user id of 64 bytes", std::string(64, 'a'), k_token, true},
        {"user id of 65 bytes", std::string(65, 'a'), k_token, false},
        {"empty user id", "", k_token, false},
        {"user id of every allowed kind", "AZaz09_-", k_token, true},
        {"user id with a dot", "a.b", k_token, false},
        {"user id with a plus", "a+b", k_token, false},
        {"user id with a tilde", "a~b", k_token, false},
        {"user id with a non-ASCII letter", "\xC3\xA9", k_token, false},
        {"refresh token of 15 bytes", "alice", std::string(15, 'x'), false},
        {"refresh token of 16 bytes", "alice", std::string(16, 'x'), true},
        {"refresh token of 4096 bytes", "alice", std::string(4096, 'x'), true},
        {"refresh token of 4097 bytes", "alice", std::string(4097, 'x'), false},
        {"refresh token with + - . / = _ ~", "alice", "abcdefgh+-./=_~Z09", true},
        {"refresh token with a space", "alice", k_token + " ", false},
        {"refresh token with a percent sign", "alice", k_token + "%", false},
        {"refresh token with a colon", "alice", k_token + ":", false},
        {"refresh token with a non-ASCII letter", "alice", k_token + "\xC3\xBC", false},
        {"refresh token with a NUL byte", "alice", k_token + std::string(1, '\0'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is read on both sides of the creation, so updated_at must lie between the two.
        // Equal values pass, as all three readings often fall into the same millisecond.
        auto before = now_millis();
        auto record = SharedRecord::create(c.user_id, c.refresh_token);
        auto after = now_millis();
        // A mismatch ends the whole test here, before an absent record could be dereferenced
        // below.
        ASSERT_EQ(record.has_value(), c.made);
        if (!record) continue;
        EXPECT_EQ(record->v(), 1);
        EXPECT_EQ(record->user_id(), c.user_id);
        EXPECT_EQ(record->refresh_token(), c.refresh_token);
        EXPECT_GE(record->updated_at(), before);
        EXPECT_LE(record->updated_at(), after);
    }
}

// True means that at least one byte lies outside the allowed set. Empty text has no such byte and
// gives false, so a false result says nothing about the length; that is a separate rule.
TEST(SharedRecord, CheckTokenCharsIsTrueForAForeignByte) {
    EXPECT_FALSE(check_token_chars(""));
    EXPECT_FALSE(check_token_chars("AZaz09+-./=_~"));
    EXPECT_TRUE(check_token_chars("a b"));
    EXPECT_TRUE(check_token_chars("\"quoted\""));
    EXPECT_TRUE(check_token_chars("\xC3\xA9"));
}

// The input has its keys in reverse order, so the expected text shows that the writer uses its own
// order and not the one it read. The negative time must survive unchanged.
TEST(SharedRecord, WritesCompactJsonInFieldOrder) {
    auto record = SharedRecord::parse(
        R"({"updated_at":-5,"refresh_token":"abcdefghijklmnop","user_id":"alice","v":1})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->to_json(),
              R"({"v":1,"user_id":"alice","refresh_token":"abcdefghijklmnop","updated_at":-5})");

    auto made = SharedRecord::create("alice", k_token);
    ASSERT_TRUE(made);
    // Everything but the three values takes 53 characters. With "alice", the 16-byte token and a
    // time of 13 digits the text has 53 + 5 + 16 + 13 = 87.
    std::string text = made->to_json();
    // Neither value may contain white space, so any found here would come from the formatting.
    EXPECT_EQ(text.find_first_of(" \t\r\n"), std::string::npos);
    EXPECT_TRUE(text.starts_with(R"({"v":1,)"));
    EXPECT_TRUE(text.ends_with(std::to_string(made->updated_at()) + "}"));
    // The size rule that decides whether the text fits the credential store.
    EXPECT_EQ(text.size(), 53 + 5 + k_token.size() + std::to_string(made->updated_at()).size());
    // The time is part of the comparison, so a record read back must match in every field, not
    // just in id and token.
    EXPECT_EQ(SharedRecord::parse(text), made);
}

// One row of the reading table. Since 0 is a valid time, and the one a record without updated_at
// gets, a refusal is marked by an absent value and not by 0.
struct ReadCase {
    const char* name;
    std::string text;
    std::optional<std::int64_t> updated_at; // nothing: no record
};

// Names the row in test output instead of a dump of its bytes.
[[maybe_unused]] void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.name; }

// Makes each row a test of its own, so one failing row does not keep the rest from running.
class SharedRecordParse : public testing::TestWithParam<ReadCase> {};

// All accepted rows spell the same user id and token, some with escapes or in array form, so those
// two are compared with constants and only the time comes from the row.
TEST_P(SharedRecordParse, FollowsTheReadingRules) {
    const auto& c = GetParam();
    auto record = SharedRecord::parse(c.text);
    ASSERT_EQ(record.has_value(), c.updated_at.has_value()) << c.text;
    // Reached without a record only when the row expects none, as the assertion above has already
    // compared the two.
    if (!record) return;
    EXPECT_EQ(record->user_id(), "alice");
    EXPECT_EQ(record->refresh_token(), "abcdefghijklmnop");
    EXPECT_EQ(record->updated_at(), *c.updated_at);
}

// These are plain character pointers, which cannot be joined to a literal with a plus. That is why
// rows beginning with a literal wrap it in std::string first.
const char* const k_user = R"("user_id":"alice")";
const char* const k_refresh = R"("refresh_token":"abcdefghijklmnop")";

std::string object(const std::string& members) { return "{" + members + "}"; }
// Both arguments go in as raw JSON, so a row can pass a quoted string, null or 1e0 as the version.
// The rest must bring its own leading comma: with_v("1", R"(,"x":1)") ends in ,"x":1} after the
// refresh token.
std::string with_v(const std::string& v, const std::string& rest = "") {
    return object(R"("v":)" + v + "," + k_user + "," + k_refresh + rest);
}

// The first group must be read, the second refused. Unknown keys are skipped, even when repeated,
// but a known key may appear only once, and a repeat is refused even with the same value. The
// array form takes the fields in written order, with three or four elements. White space may
// surround the value and nothing else may, so the rows with a NUL carry an explicit length to keep
// the bytes behind it. For the time, both ends of the signed 64-bit range pass and one step beyond
// either end fails.
INSTANTIATE_TEST_SUITE_P(
    Table, SharedRecordParse,
    testing::Values(
        ReadCase{"canonical", with_v("1", R"(,"updated_at":1700000000000)"), 1700000000000},
        ReadCase{"keys in another order",
                 object(std::string(k_refresh) + R"(,"updated_at":7,"v":1,)" + k_user), 7},
        ReadCase{"white space around", " \t\r\n" + with_v("1") + "\r\n\t ", 0},
        ReadCase{"white space inside", R"({ "v" : 1 , "user_id" : "alice" ,
                  "refresh_token" : "abcdefghijklmnop" })",
                 0},
        ReadCase{"without updated_at", with_v("1"), 0},
        ReadCase{"a fifth key holding an array", with_v("1", R"(,"extra":[1,{"v":2},"x"])"), 0},
        ReadCase{"a fifth key holding an object with the same keys", with_v("1", R"(,"x":{"v":2,"v":3})"), 0},
        ReadCase{"an unknown key twice", with_v("1", R"(,"x":1,"x":2)"), 0},
        ReadCase{"escapes decoded",
                 object(R"("v":1,"user_id":"\u0061lice","refresh_token":"abcdefghijklmno\u0070")"), 0},
        ReadCase{"negative time", with_v("1", R"(,"updated_at":-1)"), -1},
        ReadCase{"largest time", with_v("1", R"(,"updated_at":9223372036854775807)"), INT64_MAX},
        ReadCase{"smallest time", with_v("1", R"(,"updated_at":-9223372036854775808)"), INT64_MIN},
        ReadCase{"array of three", R"([1,"alice","abcdefghijklmnop"])", 0},
        ReadCase{"array of four", R"([1,"alice","abcdefghijklmnop",42])", 42},

        ReadCase{"v is 2", with_v("2"), std::nullopt}, ReadCase{"v is 0", with_v("0"), std::nullopt},
        ReadCase{"v is 1.0", with_v("1.0"), std::nullopt}, ReadCase{"v is 1e0", with_v("1e0"), std::nullopt},
        ReadCase{"v is a string", with_v(R"("1")"), std::nullopt},
        ReadCase{"v is 256", with_v("256"), std::nullopt}, ReadCase{"v is -1", with_v("-1"), std::nullopt},
        ReadCase{"v is null", with_v("null"), std::nullopt},
        ReadCase{"v twice", with_v("1", R"(,"v":1)"), std::nullopt},
        ReadCase{"updated_at twice", with_v("1", R"(,"updated_at":1,"updated_at":1)"), std::nullopt},
        ReadCase{"user_id twice", with_v("1", R"(,"user_id":"alice")"), std::nullopt},
        ReadCase{"v missing", object(std::string(k_user) + "," + k_refresh), std::nullopt},
        ReadCase{"user_id missing", object(std::string(R"("v":1,)") + k_refresh), std::nullopt},
        ReadCase{"refresh_token missing", object(std::string(R"("v":1,)") + k_user), std::nullopt},
        ReadCase{"key in capitals", object(std::string(R"("V":1,)") + k_user + "," + k_refresh),
                 std::nullopt},
        ReadCase{"user_id is a number", object(std::string(R"("v":1,"user_id":42,)") + k_refresh),
                 std::nullopt},
        ReadCase{"user_id is an object", object(std::string(R"("v":1,"user_id":{},)") + k_refresh),
                 std::nullopt},
        ReadCase{"user_id breaks its rule", object(std::string(R"("v":1,"user_id":"al.ice",)") + k_refresh),
                 std::nullopt},
        ReadCase{"escaped non-ASCII user id", object(std::string(R"("v":1,"user_id":"\u00e9",)") + k_refresh),
                 std::nullopt},
        ReadCase{"refresh token too short",
                 object(std::string(R"("v":1,)") + k_user + R"(,"refresh_token":"short")"), std::nullopt},
        ReadCase{"time with a fraction", with_v("1", R"(,"updated_at":1.5)"), std::nullopt},
        ReadCase{"time as a string", with_v("1", R"(,"updated_at":"5")"), std::nullopt},
        ReadCase{"time is null", with_v("1", R"(,"updated_at":null)"), std::nullopt},
        ReadCase{"time above 64 bits", with_v("1", R"(,"updated_at":9223372036854775808)"), std::nullopt},
        ReadCase{"time below 64 bits", with_v("1", R"(,"updated_at":-9223372036854775809)"), std::nullopt},
        ReadCase{"another character after it", with_v("1") + "x", std::nullopt},
        ReadCase{"a second value after it", with_v("1") + "{}", std::nullopt},
        // The JSON reader takes a NUL byte for the end of its input; the text goes on all the same.
        ReadCase{"a NUL after it", with_v("1") + std::string(1, '\0'), std::nullopt},
        ReadCase{"a NUL and a second value after it", with_v("1") + std::string("\0{}", 3), std::nullopt},
        ReadCase{"a NUL between white space after it", with_v("1") + std::string(" \0 ", 3), std::nullopt},
        ReadCase{"a byte-order mark before it", "\xEF\xBB\xBF" + with_v("1"), std::nullopt},
        ReadCase{"a comment after it", with_v("1") + "// note", std::nullopt},
        ReadCase{"broken UTF-8 in a skipped value", with_v("1", ",\"x\":\"\xFF\""), std::nullopt},
        ReadCase{"array of two", R"([1,"alice"])", std::nullopt},
        ReadCase{"array of five", R"([1,"alice","abcdefghijklmnop",0,0])", std::nullopt},
        ReadCase{"array with a nested value", R"([1,"alice","abcdefghijklmnop",[0]])", std::nullopt},
        ReadCase{"array in the wrong order", R"(["alice",1,"abcdefghijklmnop"])", std::nullopt},
        ReadCase{"empty object", "{}", std::nullopt}, ReadCase{"empty text", "", std::nullopt},
        ReadCase{"a string", R"("alice")", std::nullopt}, ReadCase{"a number", "1", std::nullopt},
        ReadCase{"null", "null", std::nullopt}, ReadCase{"not JSON", "signed in", std::nullopt}),
    [](const testing::TestParamInfo<ReadCase>& row) {
        // GoogleTest allows only letters, digits and underscores in these names, so "v is 1.0"
        // becomes v_is_1_0. The results must also be unique: two rows may not differ in
        // punctuation alone.
        std::string name;
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        for (const char* c = row.param.name; *c != '\0'; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(NowMillis, CutsOffTheSubMillisecondPartAndIsZeroBefore1970) {
    using namespace std::chrono;
    system_clock::time_point epoch{};
    // 1234.999 ms must give 1234; rounding to the nearest would give 1235.
    EXPECT_EQ(millis_since_1970(epoch + microseconds(1234999)), 1234);
    // A day before the epoch would be -86400000 if it were merely converted, so this needs a lower
    // limit of 0.
    EXPECT_EQ(millis_since_1970(epoch - hours(24)), 0);
    EXPECT_EQ(millis_since_1970(epoch - microseconds(1)), 0);
    // A clock that counted seconds would give a value a thousand times smaller and fail here.
    EXPECT_GT(now_millis(), 1600000000000);
}

} // namespace
} // namespace velko::signin
