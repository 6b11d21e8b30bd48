// UTF-8 helpers of the command rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velko::commands {

// Decodes the scalar value at text[pos] and advances pos past it. A malformed sequence gives U+FFFD
// and advances past its longest invalid prefix, as the WHATWG decoder does.
char32_t next_scalar_value(std::string_view text, std::size_t& pos);

// The White_Space property of Unicode.
bool is_white_space(char32_t c);

// The bytes as valid UTF-8, each malformed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

} // namespace velko::commands
