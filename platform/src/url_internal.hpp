// Pieces of the URL parser shared between its source files. Not part of the layer's interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velko/platform/result.hpp"

namespace velko::platform::url_detail {

// ---- Text (url_percent_encode.cpp) ----

inline bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(int c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_ascii(std::string_view text);
std::string ascii_lowercase(std::string_view text);

// Replaces every ill-formed UTF-8 sequence by U+FFFD, one per maximal subpart, as the Encoding
// Standard's UTF-8 decoder does. A byte order mark is kept: it is a code point like any other here.
std::string to_valid_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t code_point);
// Decodes text that is already valid UTF-8.
std::u32string decode_valid_utf8(std::string_view text);

// The percent-encode sets of the URL Standard. Every byte above 0x7E is in each of them, so
// encoding UTF-8 byte by byte gives the same text as encoding code point by code point.
enum class EncodeSet : std::uint8_t { c0_control, fragment, query, special_query, path, userinfo };
bool in_encode_set(unsigned char byte, EncodeSet set);
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);
std::string percent_decode(std::string_view input);

// ---- Hosts (url_host.cpp) ----

struct Host {
    std::string serialized;
    bool is_domain = false; // a domain, as opposed to an address, an opaque host or the empty host
};
// The URL Standard's host parser; `is_opaque` for URLs that are not special. Input is valid UTF-8.
Result<Host> parse_host(std::string_view input, bool is_opaque);

// ---- International domain names (url_idna.cpp) ----

// The domain parser with beStrict false: ASCII input is lower-cased, other input goes through
// UTS #46 ToASCII; the result is neither empty nor holds a forbidden domain code point.
Result<std::string> domain_to_ascii(std::string_view domain);

// RFC 3492 Punycode, without the "xn--" prefix. Decoding refuses surrogates and values past U+10FFFF.
std::optional<std::u32string> punycode_decode(std::string_view input);
std::optional<std::string> punycode_encode(std::u32string_view input);

} // namespace velko::platform::url_detail
