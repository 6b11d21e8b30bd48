// UTF-8 text: decoding as the WHATWG Encoding Standard's decoder does, validity, encoding, and
// white space as Unicode counts it.
//
// Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velko::platform {

inline constexpr char32_t replacement_character = 0xFFFD;

// Decodes the code point at text[pos] (pos < text.size()) and advances pos past it. An ill-formed
// sequence (a stray or cut-short sequence, an overlong form, a surrogate, a value above U+10FFFF)
// gives nothing and advances past its maximal invalid prefix, the part that the WHATWG decoder
// turns into one U+FFFD.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos);

// The same with U+FFFD for an ill-formed sequence.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD, as above. A byte order mark is kept:
// it is a code point like any other here.
std::string to_valid_utf8(std::string_view bytes);

// The code points of the text, with U+FFFD for each ill-formed sequence.
std::u32string decode_utf8(std::string_view text);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// White space by the White_Space property: tab, line feed, vertical tab, form feed, carriage return,
// space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// The text without Unicode white space at either end, trimmed by whole characters. An ill-formed
// byte counts as a character that is not white space.
std::string_view trim_unicode_white_space(std::string_view text);

} // namespace velko::platform
