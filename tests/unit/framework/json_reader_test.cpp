// The channel's JSON reader against the library it stands in for, on texts chosen to catch a reader
// out: number edges, duplicate keys, escapes, UTF-8 edges, and the ends of its bulk string scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_differential.hpp"
#include "json_reader.hpp"

using namespace std::string_literals;
using nlohmann::json;
using velko::framework::detail::json_max_depth;
using velko::framework::detail::JsonReadError;
using velko::framework::detail::read_json;
using velko::framework::testing::json_reader_disagreement;

namespace {

// Bytes as C escapes, so that a failing case can be read.
std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// clang-format off
const std::vector<std::string> tricky_texts = {
    // Literals and structure.
    "", " ", "null", "true", "false", "nul", "tru", "truex", "nulll", "[true]", "[tru]", "True",
    "[]", "[ ]", "{}", "{ }", "[1,2]", "[1,2,]", "[,1]", "[,]", "[1 2]", "[[[[]]]]", "[{}]", "[1]]",
    R"({"a":1,})", R"({"a"})", R"({"a":})", R"({1:2})", R"({"a":1 "b":2})", R"({"a" : [ 1 , { } ] })",
    R"({'a':1})", "{\"a\":1}}", "1 2", "[1]x", "{}{}", " \t\r\n[\n1\t]\r\n ", "\f1", "\v1", "/*x*/1",
    // Duplicate keys: the last one wins, whatever the kinds.
    R"({"a":1,"a":2})", R"({"a":{"b":1},"a":[2]})", R"({"a":1,"b":2,"a":{"c":3}})",
    R"({"a":[1,{"a":2,"a":3}],"a":null})",
    // Numbers and their types.
    "0", "-0", "0.0", "-0.0", "-0e0", "1", "-1", "01", "-01", "00", "1.", ".5", "-.5", "1e", "1e+", "1E5",
    "1e-5", "1.5E+3", "-", "+1", "--1", "2.5e-3", "1.0", "1e0", "0e0", "0.5e", "1x", "0x10", "Infinity",
    "NaN", "-Infinity", "18446744073709551615", "18446744073709551616", "99999999999999999999",
    "9223372036854775807", "9223372036854775808", "-9223372036854775807", "-9223372036854775808",
    "-9223372036854775809", "-18446744073709551615", "-18446744073709551616",
    "123456789012345678901234567890", "1e308", "1e309", "-1e309", "1e-400", "-1e-400", "4.9e-324",
    "2.4703282292062327e-324", "2.4703282292062328e-324", "1.7976931348623157e308",
    "1.7976931348623158e308", "1.7976931348623159e308", "0.1", "0.30000000000000004",
    "100000000000000000000000000000000000000000e-30", "0." + std::string(400, '0') + "1",
    "1" + std::string(400, '0'), "[1e309]", R"({"a":-0})", "[-9223372036854775809,18446744073709551616]",
    // Escapes.
    R"("")", R"("abc")", R"("\"\\\/\b\f\n\r\t")", R"("\u0000")", R"("a\u0000b")", R"("\u00e9\u00E9")",
    R"("\u20ac")", R"("\uD83D\uDE00")", R"("\ud83d\ude00")", R"("\uFFFF")", R"("\uFFFE")", R"("\x")",
    R"("\")", R"("\'")", R"("\U0041")", R"("\u12")", R"("\u12G4")", R"("\u")", R"("\")", R"("abc)", "\"",
    R"("\u0041")", R"("\/")", R"("\a")", R"("\0")", R"("\ ")", R"("\
")",
    // Lone surrogates, read as U+FFFD (the library is asked about the text with \ufffd in their place).
    R"("\ud83d")", R"("\ude00")", R"("a\ud83d")", R"("\ud83dx")", R"("\ud83d\u0041")", R"("\ud83d\ud83d\ude00")",
    R"("\ude00\ud83d")", R"("\udbff\udfff")", R"("\ud800\udc00")", R"("\ud800\u")", R"("\ud800\u12")",
    R"("\ud800\uzzzz")", R"("\ud800\")", R"("\ud800\n")", R"({"\ud800":1,"\ufffd":2})", R"(["\udc00\udc00"])",
    R"("\ud800)", R"(\ud800)", R"(["\u0022\ud800"])",
    // Raw bytes in strings: control characters, UTF-8 at its edges.
    "\"a\nb\"", "\"\t\"", "\"\x01\"", "\"\x1F\"", "\"\x7F\"", "\"\x20\"", "\"\xC3\xA9\"", "\"\xE2\x82\xAC\"",
    "\"\xF0\x9F\x98\x80\"", "\"\xC0\x80\"", "\"\xC1\xBF\"", "\"\xC2\x80\"", "\"\xDF\xBF\"", "\"\xE0\x80\x80\"",
    "\"\xE0\x9F\xBF\"", "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"", "\"\xED\xBF\xBF\"",
    "\"\xEE\x80\x80\"", "\"\xEF\xBF\xBF\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF0\x90\x80\x80\"", "\"\xF4\x8F\xBF\xBF\"",
    "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xFF\"", "\"\x80\"", "\"\xBF\"", "\"\xE2\x82\"",
    "\"\xE2\x82", "\"\xF0\x9F\x98\"", "\"\xC3\"", "\"\xC3", "\"\xC3\xC3\xA9\"", "\"\xE2\x28\xA1\"",
    "\xC3\xA9", "[\"\xC3\xA9\",\xC3\xA9]",
    // The byte order mark: only whole, only first.
    "\xEF\xBB\xBF{}", "\xEF\xBB\xBF", "\xEF\xBB\xBF 1 ", "\xEF\xBB{}", "\xEF{}", "\xEF", " \xEF\xBB\xBF{}",
    "\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xBB\xBF{}",
    // A NUL byte where a token would begin ends the text; anywhere else it is an error.
    "1\0"s, "1 \0 x"s, "[1\0]"s, "\0"s, "\"a\0b\""s, "{}\0{}"s, "tr\0ue"s, "-\0"s, "\0 1"s, "[1,\0"s,
    "{\"a\"\0:1}"s,
};
// clang-format on

} // namespace

TEST(JsonReader, AgreesWithTheLibraryOnTrickyTexts) {
    for (const auto& text : tricky_texts)
        EXPECT_EQ(json_reader_disagreement(text), "") << printable(text);
}

TEST(JsonReader, AgreesWithTheLibraryAtEveryLaneOfTheStringScan) {
    // A character that ends a run of plain string text, at every offset across two 8-byte words and
    // past them, after a run that may or may not leave a whole word.
    const std::vector<std::string> stops = {"\"",   "\\n",      "\\u00e9",          "\\ud83d", "\n",   "\x01",
                                            "\x7F", "\xC3\xA9", "\xF0\x9F\x98\x80", "\x80",    "\xFF", "\\q"};
    for (const auto& stop : stops) {
        for (std::size_t before = 0; before <= 40; ++before) {
            for (std::size_t after : {0, 1, 7, 8, 9, 23}) {
                std::string text = "[\"" + std::string(before, 'a') + stop + std::string(after, 'b') + "\"]";
                EXPECT_EQ(json_reader_disagreement(text), "") << printable(text);
                EXPECT_EQ(json_reader_disagreement(text.substr(0, text.size() - 2)), "") << printable(text);
            }
        }
    }
}

TEST(JsonReader, NumbersTakeTheLibrarysTypes) {
    using T = json::value_t;
    const struct {
        const char* text;
        T type;
    } cases[] = {
        {"0", T::number_unsigned},
        {"-0", T::number_integer},
        {"18446744073709551615", T::number_unsigned},
        {"18446744073709551616", T::number_float},
        {"-9223372036854775808", T::number_integer},
        {"-9223372036854775809", T::number_float},
        {"1.0", T::number_float},
        {"1e2", T::number_float},
    };
    for (const auto& c : cases) {
        auto read = read_json(c.text);
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->type(), c.type) << c.text;
    }
    EXPECT_EQ(read_json("-9223372036854775809")->get<double>(), -9223372036854775808.0);
    EXPECT_FALSE(read_json("1e309"));
    EXPECT_EQ(read_json("1e-400")->get<double>(), 0.0);
}

TEST(JsonReader, LoneSurrogatesReadAsTheReplacementCharacter) {
    const std::string replacement = "\xEF\xBF\xBD", grinning = "\xF0\x9F\x98\x80";
    const struct {
        const char* text;
        std::string value;
    } cases[] = {
        // A text cut after 400 UTF-16 code units, in the middle of an emoji.
        {R"("ab\ud83d")", "ab" + replacement},
        {R"("\ude00")", replacement},
        {R"("\ud83dx")", replacement + "x"},
        {R"("\ud83d\u0041")", replacement + "A"},
        {R"("\ud83d\ud83d\ude00")", replacement + grinning},
        {R"("\ude00\ud83d")", replacement + replacement},
        {R"("\ud83d\ude00")", grinning},
    };
    for (const auto& c : cases) {
        auto read = read_json(c.text);
        ASSERT_TRUE(read) << c.text << ": " << read.error().message;
        EXPECT_EQ(read->get<std::string>(), c.value) << c.text;
    }
    auto keyed = read_json(R"({"\ud800":1})");
    ASSERT_TRUE(keyed);
    EXPECT_TRUE(keyed->contains(replacement));
    // Only the surrogate is forgiven: a broken escape after it is not.
    EXPECT_FALSE(read_json(R"("\ud83d\u12")"));
}

TEST(JsonReader, NestingBeyondTheLimitIsRefusedAsTooDeep) {
    auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += open;
        text += "1";
        for (std::size_t i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    EXPECT_TRUE(read_json(nested(json_max_depth, "[", "]")));
    EXPECT_TRUE(read_json(nested(json_max_depth, R"({"a":)", "}")));
    for (const auto& deep : {nested(json_max_depth + 1, "[", "]"),
                             nested(json_max_depth + 1, R"({"a":)", "}"), nested(100'000, "[", "]")}) {
        auto read = read_json(deep);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, JsonReadError::Kind::TooDeep);
        EXPECT_EQ(json_reader_disagreement(deep), "");
    }
    auto shallow = read_json("[[1],[[2]]]", 2);
    ASSERT_FALSE(shallow);
    EXPECT_EQ(shallow.error().offset, 6u);
    EXPECT_TRUE(read_json("[[1],[2]]", 2));
}

TEST(JsonReader, ErrorsSayWhereReadingStopped) {
    auto read = read_json("[1,,2]");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, JsonReadError::Kind::Syntax);
    EXPECT_EQ(read.error().offset, 3u);
    EXPECT_EQ(read.error().message, "JSON syntax error at byte 3: expected a value");
}
