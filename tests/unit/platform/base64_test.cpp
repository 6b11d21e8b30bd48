/*
 * Checks Base64 decoding in its strict and lenient modes, and encoding back to text. A fixed table
 * sets out what each mode accepts, and a round trip over several lengths ties the encoder to the
 * decoder. Both go through one helper that starts from a non-empty output, so they also show that
 * decoding appends and that a refusal leaves the output alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "velko/platform/base64.hpp"

using namespace velko::platform;

namespace {

// Gives nullopt for a refused text and an empty string for one accepted without yielding a byte.
std::optional<std::string> decoded(std::string_view text, Base64Mode mode) {
    std::string out = "kept:";
    if (!decode_base64(text, mode, out)) {
        EXPECT_EQ(out, "kept:") << "a refused text changed the output: " << text;
        return std::nullopt;
    }
    EXPECT_TRUE(out.starts_with("kept:")) << text;
    return out.substr(5);
}

TEST(Base64, BothModesDifferInBlanksOnly) {
    const auto refused = std::nullopt;
    // Leftover bits are dropped, not refused: "QUI" carries 18 bits and gives the two bytes "AB",
    // "Q" carries 6 and gives none. The first '=' ends the text, so characters after it are
    // accepted that would be refused before it.
    const struct {
        const char* text;
        std::optional<std::string> strict;
        std::optional<std::string> lenient;
    } cases[] = {
        {"QUJD", "ABC", "ABC"},
        {"QUI=", "AB", "AB"},
        {"QUI", "AB", "AB"},
        {"QQ", "A", "A"},
        {"Q", "", ""},
        {"", "", ""},
        {"=QUJD", "", ""},
        {"QUJDRA==", "ABCD", "ABCD"},
        {"QUJDRA", "ABCD", "ABCD"},
        {"QUJD=-_\x80 \n!", "ABC", "ABC"},
        {"////", "\xFF\xFF\xFF", "\xFF\xFF\xFF"},
        {"+/+/", "\xFB\xFF\xBF", "\xFB\xFF\xBF"},
        {"QUJD\n", refused, "ABC"},
        {"QU JD\r\n", refused, "ABC"},
        {"\tQ U J D", refused, "ABC"},
        {" \t\r\n", refused, ""},
        {"QU\vD", refused, refused},
        {"QU\fD", refused, refused},
        {"QU-D", refused, refused},
        {"QU_D", refused, refused},
        {"QUJD*", refused, refused},
        {"QUJD\x01", refused, refused},
        {"QUJD\x80", refused, refused},
        {"\xC3\xA9", refused, refused},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(c.text, Base64Mode::strict), c.strict) << "strict: " << c.text;
        EXPECT_EQ(decoded(c.text, Base64Mode::lenient), c.lenient) << "lenient: " << c.text;
    }
    // A zero byte inside the text is refused, not taken for its end.
    EXPECT_EQ(decoded(std::string_view("QU\0D", 4), Base64Mode::strict), std::nullopt);
    EXPECT_EQ(decoded(std::string_view("QU\0D", 4), Base64Mode::lenient), std::nullopt);
}

TEST(Base64, BytesComeBackWhateverTheLength) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(static_cast<char>((i * 7919) >> 3));
    // Lengths 0 to 5 meet each remainder of a division by three, which decides the padding; 1000
    // leaves one byte over, 999 none.
    for (std::size_t length : {0, 1, 2, 3, 4, 5, 999, 1000}) {
        std::string part = bytes.substr(0, length);
        std::string text = encode_base64(part);
        EXPECT_EQ(text.size() % 4, 0u) << length;
        EXPECT_EQ(decoded(text, Base64Mode::strict), part) << length;
        // The byte already there must stay in front: a decoder that replaced the contents would
        // lose its first byte at begin() + 1.
        std::vector<std::uint8_t> out = {7};
        ASSERT_TRUE(decode_base64(text, Base64Mode::lenient, out)) << length;
        EXPECT_EQ(std::string(out.begin() + 1, out.end()), part) << length;
    }
    EXPECT_EQ(encode_base64(std::string_view("AB")), "QUI=");
    EXPECT_EQ(encode_base64(std::string_view("\xFB\xFF\xBF")), "+/+/");
}

} // namespace
