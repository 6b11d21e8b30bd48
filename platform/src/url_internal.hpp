// Pieces of the URL parser shared between its source files. Not part of the layer's interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velko/platform/result.hpp"
#include "velko/platform/utf8.hpp"

namespace velko::platform::url_detail {

// ---- Text (url_percent_encode.cpp; UTF-8 from velko/platform/utf8.hpp) ----

inline bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(int c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_ascii(std::string_view text);
std::string ascii_lowercase(std::string_view text);

// The percent-encode sets of the URL Standard. Every byte above 0x7E is in each of them, so
// encoding UTF-8 byte by byte gives the same text as encoding code point by code point.
enum class EncodeSet : std::uint8_t { c0_control, fragment, query, special_query, path, userinfo };
bool in_encode_set(unsigned char byte, EncodeSet set);
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);
std::string percent_decode(std::string_view input);

// ---- Hosts (url_host.cpp) ----

// The URL Standard's host parser, giving the host serialised; `is_opaque` for URLs that are not
// special. Input is valid UTF-8.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// ---- International domain names (url_idna.cpp) ----

// The domain parser with beStrict false: ASCII input is lower-cased, other input goes through
// UTS #46 ToASCII; the result is neither empty nor holds a forbidden domain code point.
Result<std::string> domain_to_ascii(std::string_view domain);

// ---- Punycode (url_punycode.cpp) ----

// RFC 3492 Punycode, without the "xn--" prefix. Decoding refuses surrogates, values past U+10FFFF
// and basic code points in the encoded part.
std::optional<std::u32string> punycode_decode(std::string_view input);
std::optional<std::string> punycode_encode(std::u32string_view input);

} // namespace velko::platform::url_detail
