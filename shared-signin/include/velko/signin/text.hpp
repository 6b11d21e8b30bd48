// Small text rules that several sign-in operations share. All functions are pure and thread-safe.
#pragma once

#include <string_view>

namespace velko::signin {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text without Unicode white space (the White_Space property: tab, line feed, vertical tab, form
// feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000) at either end. A malformed byte counts as a character that is not white space.
std::string_view trim_white_space(std::string_view text);

} // namespace velko::signin
