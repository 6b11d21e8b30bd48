// Base64 with the standard alphabet of RFC 4648 ("+" and "/"), as pages write it with btoa.
//
// Decoding follows what every reader in this program has always accepted: the first "=" ends the
// text and whatever follows it is ignored, padding is optional, and bits left over at the end (fewer
// than 8) are dropped. The two modes differ in blanks only.
//
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velko::platform {

enum class Base64Mode {
    // Every byte before the first "=" is a symbol of the alphabet.
    strict,
    // Space, tab, line feed and carriage return are skipped wherever they stand, as in text that
    // was wrapped into lines.
    lenient,
};

// Appends the decoded bytes to `out`. False when a byte is refused; `out` is then as it was.
bool decode_base64(std::string_view text, Base64Mode mode, std::string& out);
bool decode_base64(std::string_view text, Base64Mode mode, std::vector<std::uint8_t>& out);

// With "=" padding to a multiple of four, as btoa writes it.
std::string encode_base64(std::span<const std::uint8_t> bytes);
std::string encode_base64(std::string_view bytes);

} // namespace velko::platform
