#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "velko/platform/utf8.hpp"

using namespace velko::platform;

namespace {

// The text decoded, with "?" for each ill-formed part and the code points in hex otherwise.
std::string decoded(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        auto c = decode_utf8_at(text, pos);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(c.value_or(0)));
        out += (out.empty() ? "" : " ") + (c ? std::string(hex) : std::string("?"));
    }
    return out;
}

} // namespace

// Each ill-formed part is the maximal invalid prefix of the WHATWG decoder: the byte that breaks a
// sequence starts the next one.
TEST(DecodeUtf8, GivesOneReplacementForEachMaximalInvalidPrefix) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ASCII and every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "61 E9 20AC 1F600"},
        {"the edges", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "7F 80 7FF 800 FFFF 10000 10FFFF"},
        {"a literal U+FFFD is no error", "\xEF\xBF\xBD", "FFFD"},
        {"a stray continuation byte", "\x80x", "? 78"},
        {"overlong two-byte leads", "\xC0\xAF\xC1\xBF", "? ? ? ?"},
        {"overlong three-byte form", "\xE0\x80\xAF", "? ? ?"},
        {"a surrogate", "\xED\xA0\x80", "? ? ?"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "? ? ? ?"},
        {"a lead that never starts anything", "\xF5\x80\xFF", "? ? ?"},
        {"cut short at the end", "\xE2\x82", "?"},
        {"cut short by another character", "\xF0\x9F\x98x\xE2\x82\xAC", "? 78 20AC"},
        {"a new lead inside a sequence", "\xE2\xC3\xA9", "? E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(c.text), c.expected);
        EXPECT_EQ(is_valid_utf8(c.text), c.expected.find('?') == std::string::npos);
    }
}

TEST(DecodeUtf8, ReplacesAndEncodesWhatItDecodes) {
    const std::string text = "a\x80\xC3\xA9\xE2\x82\xF0\x9F\x98\x80\xEF\xBB\xBF";
    EXPECT_EQ(to_valid_utf8(text), "a\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBB\xBF");
    EXPECT_EQ(decode_utf8(text), (std::u32string{U'a', 0xFFFD, 0xE9, 0xFFFD, 0x1F600, 0xFEFF}));
    std::size_t pos = 1;
    EXPECT_EQ(next_code_point(text, pos), replacement_character);
    EXPECT_EQ(pos, 2u);

    std::string encoded;
    for (char32_t c :
         {U'a', char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}})
        append_utf8(encoded, c);
    EXPECT_EQ(encoded, "a\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
}

TEST(TrimWhiteSpace, TrimsWholeCharactersOnly) {
    EXPECT_EQ(trim_unicode_white_space(" \t\r\n\v\f a b \xE3\x80\x80"), "a b");
    EXPECT_EQ(trim_unicode_white_space("\xC2\x85"
                                       "x"
                                       "\xE2\x80\x8A"),
              "x");
    // A malformed byte is no white space and stops the trim.
    EXPECT_EQ(trim_unicode_white_space("\x80 x \xA0"), "\x80 x \xA0");
    // U+200B (zero width space) is not White_Space.
    EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B");
    EXPECT_EQ(trim_unicode_white_space("   "), "");
}

TEST(IsValidUtf8, RefusesMalformedSequences) {
    EXPECT_TRUE(is_valid_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));     // a surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xE2\x82"));         // cut short
}
