// UTF-8 decoding for the shell's text rules.
#pragma once

#include <cstddef>
#include <string_view>

namespace velko::shell {

inline constexpr char32_t replacement_character = 0xFFFD;

// Decodes the code point at text[pos] and advances pos past it. An invalid or truncated sequence,
// an overlong form, a surrogate or a value above U+10FFFF gives U+FFFD and advances past the
// maximal invalid prefix, as the WHATWG decoder does.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// White space as Unicode counts it (the White_Space property).
bool is_unicode_white_space(char32_t c);

} // namespace velko::shell
