// The host parser: domains, IPv4 and IPv6 addresses, opaque hosts.
#include "url_internal.hpp"

#include <array>
#include <vector>

namespace velko::platform::url_detail {

namespace {

// Used by the opaque-host path only; domains have their own check in domain_to_ascii. "%" is not
// listed, so percent-encoded sequences in an opaque host pass.
bool is_forbidden_host_byte(unsigned char c) {
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// ---- IPv4 ----

// Numbers of 2^32 and more never make an address, so larger values are clamped to that.
constexpr std::uint64_t ipv4_number_cap = std::uint64_t{1} << 32;

// The IPv4 number parser: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // An empty part is no number, which is what makes "1..2" fail in parse_ipv4.
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    // The prefix is stripped before the digits are read, so "0x" alone gives 0. A single "0" is
    // too short for either prefix and is read as decimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : input) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (radix == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (radix == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        // Catches 8 and 9 in an octal number: "09" is refused, not read as 9.
        if (digit >= radix) return std::nullopt;
        value = value * radix + digit;
        // Clamping after each digit keeps the next multiplication far below 64 bits, so a long run
        // of digits cannot wrap round to a small value. Once at the cap, the value stays there.
        if (value > ipv4_number_cap) value = ipv4_number_cap;
    }
    return value;
}

// Returns at least one part, so callers may use back() without a check. Empty parts are kept:
// "a..b" gives "a", "", "b", and "" gives one empty part. The views point into the input, which
// must outlive them.
std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides whether a domain must be an IPv4 address. Only the last part counts, so "foo.1" answers
// true and then fails in parse_ipv4 instead of passing as a name.
bool ends_in_a_number(std::string_view input) {
    auto parts = split_on_dots(input);
    // One trailing dot is ignored, as in "1.2.3.4."; parse_ipv4 drops it in the same way.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (last.empty()) return false;
    bool all_digits = true;
    for (char c : last)
        all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
    return parse_ipv4_number(last).has_value();
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out += '.';
    }
    return out;
}

Result<std::string> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return fail("invalid IPv4 address");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail("invalid IPv4 address");
    }
    // With k numbers the last one has 5 - k bytes: below 2^32 for one number, 2^24 for two, 2^16
    // for three, 2^8 for four. A clamped number equals 2^32 and so fails even when it stands
    // alone.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
        return fail("invalid IPv4 address");
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        ipv4 += numbers[i] << (8 * (3 - i));
    return serialize_ipv4(static_cast<std::uint32_t>(ipv4));
}

// ---- IPv6 ----

using Ipv6 = std::array<std::uint16_t, 8>;

// Takes the text between the brackets. Pieces are stored from the left as they are read; compress
// remembers the index just after a "::", and the pieces read since then are moved to the right end
// once the input is used up.
std::optional<Ipv6> parse_ipv6(std::string_view input) {
    Ipv6 address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const std::size_t n = input.size();
    // Gives -1 at the end of the input, which matches no character test, so the loops below need
    // no bounds checks of their own.
    auto c = [&]() -> int { return p < n ? static_cast<unsigned char>(input[p]) : -1; };

    if (c() == ':') {
        if (p + 1 >= n || input[p + 1] != ':') return std::nullopt;
        p += 2;
        // The "::" takes up one piece itself, left at zero, so it stands for at least one zero
        // piece.
        compress = ++piece_index;
    }
    while (c() != -1) {
        if (piece_index == 8) return std::nullopt;
        if (c() == ':') {
            // A second "::" would leave the number of zeros in each gap undefined.
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(c())) {
            const char h = static_cast<char>(c());
            value = value * 0x10 +
                    static_cast<unsigned>(is_ascii_digit(h) ? h - '0' : (ascii_lower(h) - 'a' + 10));
            ++p;
            ++length;
        }
        if (c() == '.') {
            if (length == 0) return std::nullopt;
            // The digits were read as hexadecimal but belong to a dotted IPv4 tail, so the
            // position goes back to read them again as decimal.
            p -= length;
            // The IPv4 tail fills two pieces, so it can start at index 6 at the latest.
            if (piece_index > 6) return std::nullopt;
            int numbers_seen = 0;
            while (c() != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (c() == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(c())) return std::nullopt;
                while (is_ascii_digit(c())) {
                    const unsigned number = static_cast<unsigned>(c() - '0');
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return std::nullopt;
            // The inner loop has run to the end of the input, so an IPv4 tail is always the last
            // thing in the address.
            break;
        }
        if (c() == ':') {
            ++p;
            // A single colon at the end is refused, while in "1::" the second colon is still there
            // and is handled by the next round.
            if (c() == -1) return std::nullopt;
        } else if (c() != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces read after "::" to the end, last one first, and the zeros swap into their
    // places. For "1::2" the 2 sits at index 2 with compress at 2, so one swap with index 7 gives
    // 1, six zeros, 2.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6& address) {
    // The first longest run of two or more zero pieces is compressed.
    std::optional<std::size_t> compress;
    // Starting at 1 with a strict comparison below leaves a lone zero piece written out and keeps
    // the earlier of two equal runs: 1:0:0:2:0:0:3:4 becomes "[1::2:0:0:3:4]".
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > longest) {
            longest = end - i;
            compress = i;
        }
        i = end;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (compress == i) {
            // The piece before the run has already written one colon, so only a run at the very
            // start needs both.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::uint16_t piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xF;
            // Drops leading zeros, but the last digit is written regardless, so a zero piece gives
            // "0".
            if (digit != 0 || started || shift == 0) {
                out += digits[digit];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// An empty input gives an empty host, not a failure. Control and non-ASCII bytes that pass the
// check are percent-encoded, while "%" is copied as it is, so existing escapes are not encoded
// twice.
Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return fail("invalid host");
    }
    std::string host;
    append_percent_encoded(host, input, EncodeSet::c0_control);
    return host;
}

} // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return fail("invalid IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return fail("invalid IPv6 address");
        return serialize_ipv6(*address);
    }
    if (is_opaque) return parse_opaque_host(input);

    // Decoding can produce bytes that are not valid UTF-8, so the text is repaired before the
    // domain parser sees it.
    const std::string domain = to_valid_utf8(percent_decode(input));
    auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain) return ascii_domain;
    if (ends_in_a_number(*ascii_domain)) return parse_ipv4(*ascii_domain);
    return ascii_domain;
}

} // namespace velko::platform::url_detail
