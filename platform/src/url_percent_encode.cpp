// Text helpers of the URL parser: ASCII, percent-encoding and -decoding.
#include "url_internal.hpp"

#include <array>

namespace velko::platform::url_detail {

// The cast matters where char is signed: bytes from 0x80 up would otherwise compare as negative.
// Empty text counts as ASCII.
bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Bytes outside A to Z are copied unchanged, so UTF-8 sequences survive.
std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

namespace {

// One bit per ASCII byte for each set; bytes from 0x7F up are always in the set.
using AsciiSet = std::array<bool, 128>;

// Without a base the set starts with the control bytes and 0x7F; with one it starts as a copy. The
// characters in extra must be ASCII, as they index a 128-entry table.
constexpr AsciiSet make_set(std::string_view extra, const AsciiSet* base) {
    AsciiSet set{};
    if (base != nullptr) {
        set = *base;
    } else {
        for (int c = 0; c < 0x20; ++c)
            set[static_cast<std::size_t>(c)] = true;
        set[0x7F] = true;
    }
    for (char c : extra)
        set[static_cast<unsigned char>(c)] = true;
    return set;
}

// Each set is built from one defined above it, so the order of these lines matters. The path set
// extends the query set, not the special query set, so an apostrophe stays plain in a path.
constexpr AsciiSet c0_control_set = make_set("", nullptr);
constexpr AsciiSet fragment_set = make_set(" \"<>`", &c0_control_set);
constexpr AsciiSet query_set = make_set(" \"#<>", &c0_control_set);
constexpr AsciiSet special_query_set = make_set("'", &query_set);
constexpr AsciiSet path_set = make_set("?^`{}", &query_set);
constexpr AsciiSet userinfo_set = make_set("/:;=@[\\]|", &path_set);

const AsciiSet& table(EncodeSet set) {
    switch (set) {
    case EncodeSet::c0_control:
        return c0_control_set;
    case EncodeSet::fragment:
        return fragment_set;
    case EncodeSet::query:
        return query_set;
    case EncodeSet::special_query:
        return special_query_set;
    case EncodeSet::path:
        return path_set;
    case EncodeSet::userinfo:
        return userinfo_set;
    }
    return c0_control_set;
}

// The caller must have checked that c is a hexadecimal digit; anything else gives a meaningless
// number.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

} // namespace

// The comparison must come first: it keeps bytes from 0x80 up from indexing past the table's 128
// entries.
bool in_encode_set(unsigned char byte, EncodeSet set) { return byte >= 0x80 || table(set)[byte]; }

void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set) {
    if (!in_encode_set(byte, set)) {
        out += static_cast<char>(byte);
        return;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
    for (char c : bytes)
        append_percent_encoded(out, static_cast<unsigned char>(c), set);
}

// Decodes in a single pass, so the output is not decoded again: "%2541" gives "%41", not "A".
std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // A "%" without two hexadecimal digits after it is no error and is copied as it stands, as
        // in "100%" or "%zz".
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
            is_ascii_hex_digit(input[i + 2])) {
            out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
            i += 2;
        } else {
            out += input[i];
        }
    }
    return out;
}

} // namespace velko::platform::url_detail
