// Domain to ASCII: the URL Standard's domain parser with beStrict false, over libidn2.
//
// The URL Standard asks for UTS #46 ToASCII with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength
// off. libidn2 does UTS #46 mapping but then applies IDNA2008's own checks, which are stricter in two
// ways that matter here:
//  - it refuses a label that starts or ends with "-" or has "--" in its third and fourth places;
//  - it refuses code points that IDNA2008 disallows but UTS #46 allows, such as emoji and most
//    symbols ("💩.la", "i♥ny.example").
// For such a label the parser asks libidn2 again with each of those code points replaced by "+":
// "+" has the same bidirectional class as "-", joins nothing and composes with nothing, so every
// other check libidn2 makes still sees the label as it is. The placeholders are then put back and the
// label is encoded with our own Punycode. A symbol counts as allowed when libidn2 accepts it as the
// only code point of an A-label, which libidn2 checks against the UTS #46 table alone.
//
// libidn2 cannot produce a label longer than 63 octets, so such labels fail here although
// VerifyDnsLength is off.
#include "url_internal.hpp"

#include <idn2.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace velko::platform::url_detail {

namespace {

// ---- Punycode parameters (RFC 3492, section 5) ----
constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
constexpr std::uint32_t initial_bias = 72, initial_n = 0x80;
constexpr std::uint64_t maxint = 0x7FFFFFFF;
// Decoding inserts code points one by one, so its cost grows with the square of the length. No
// A-label this long can pass libidn2 unless nearly all of it is placeholders, so it is refused.
constexpr std::size_t max_ace_label_length = 1024;

std::uint32_t adapt(std::uint64_t delta, std::uint64_t points, bool first_time) {
    delta = first_time ? delta / damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
        delta /= base - tmin;
        k += base;
    }
    return static_cast<std::uint32_t>(k + (base - tmin + 1) * delta / (delta + skew));
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    if (k <= bias) return tmin;
    if (k >= bias + tmax) return tmax;
    return k - bias;
}

int digit_value(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '0' && c <= '9') return c - '0' + 26;
    return -1;
}

char digit_char(std::uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

} // namespace

std::optional<std::u32string> punycode_decode(std::string_view input) {
    std::u32string output;
    std::size_t pos = 0;
    if (auto dash = input.rfind('-'); dash != std::string_view::npos) {
        for (std::size_t j = 0; j < dash; ++j) {
            const auto c = static_cast<unsigned char>(input[j]);
            if (c >= 0x80) return std::nullopt;
            output += static_cast<char32_t>(c);
        }
        pos = dash + 1;
    }
    std::uint64_t n = initial_n, i = 0;
    std::uint32_t bias = initial_bias;
    while (pos < input.size()) {
        const std::uint64_t old_i = i;
        std::uint64_t w = 1;
        for (std::uint32_t k = base;; k += base) {
            if (pos >= input.size()) return std::nullopt;
            const int digit = digit_value(input[pos++]);
            if (digit < 0) return std::nullopt;
            i += static_cast<std::uint64_t>(digit) * w;
            if (i > maxint) return std::nullopt;
            const std::uint32_t t = threshold(k, bias);
            if (static_cast<std::uint32_t>(digit) < t) break;
            w *= base - t;
            if (w > maxint) return std::nullopt;
        }
        const std::uint64_t length = output.size() + 1;
        bias = adapt(i - old_i, length, old_i == 0);
        n += i / length;
        i %= length;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0x80) return std::nullopt;
        output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
        ++i;
    }
    return output;
}

std::optional<std::string> punycode_encode(std::u32string_view input) {
    std::string output;
    for (char32_t cp : input) {
        if (cp < 0x80) output += static_cast<char>(cp);
    }
    const std::uint64_t basic = output.size();
    std::uint64_t handled = basic;
    if (basic > 0) output += '-';
    std::uint64_t n = initial_n, delta = 0;
    std::uint32_t bias = initial_bias;
    while (handled < input.size()) {
        std::uint64_t m = 0x110000;
        for (char32_t cp : input) {
            if (cp >= n && cp < m) m = cp;
        }
        delta += (m - n) * (handled + 1);
        if (delta > maxint) return std::nullopt;
        n = m;
        for (char32_t cp : input) {
            if (cp < n && ++delta > maxint) return std::nullopt;
            if (cp != n) continue;
            std::uint64_t q = delta;
            for (std::uint32_t k = base;; k += base) {
                const std::uint32_t t = threshold(k, bias);
                if (q < t) break;
                output += digit_char(t + (q - t) % (base - t));
                q = (q - t) / (base - t);
            }
            output += digit_char(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return output;
}

namespace {

struct Idn2Answer {
    int code;
    std::string ascii;
};

Idn2Answer idn2_ascii(const std::string& input, int flags) {
    char* raw = nullptr;
    const int code = idn2_to_ascii_8z(input.c_str(), &raw, flags);
    std::unique_ptr<char, void (*)(void*)> owned(raw, &idn2_free);
    if (code != IDN2_OK || raw == nullptr) return {code == IDN2_OK ? IDN2_ENCODING_ERROR : code, {}};
    return {IDN2_OK, std::string(raw)};
}

constexpr int lookup_flags = IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT;
// The A-label round trip repeats the IDNA2008 checks on the output; after replacing code points by
// "+" the output is ours to rebuild, so the checks that matter were made on the input already.
constexpr int placeholder_flags = lookup_flags | IDN2_NO_ALABEL_ROUNDTRIP;

bool is_hyphen_like(char32_t cp) { return cp == U'-' || cp == U'\uFE63' || cp == U'\uFF0D'; }
// Code points that UTS #46 maps to "+", which therefore come back as placeholders too.
bool is_plus_like(char32_t cp) {
    return cp == U'+' || cp == U'\u207A' || cp == U'\u208A' || cp == U'\uFB29' || cp == U'\uFE62' ||
           cp == U'\uFF0B';
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    for (char32_t cp : text) append_utf8(out, cp);
    return out;
}

// Whether libidn2 refuses the code point only for IDNA2008's sake: alone it is disallowed, yet as
// the sole content of an A-label (checked by the UTS #46 table only) it is valid.
class SymbolCheck {
public:
    bool allowed_by_uts46_only(char32_t cp) {
        if (cp < 0x80) return false;
        auto known = m_answers.find(cp);
        if (known != m_answers.end()) return known->second;
        bool answer = false;
        if (idn2_ascii(to_utf8(std::u32string_view(&cp, 1)), lookup_flags).code == IDN2_DISALLOWED) {
            auto encoded = punycode_encode(std::u32string_view(&cp, 1));
            answer = encoded && idn2_ascii("xn--" + *encoded, placeholder_flags).code == IDN2_OK;
        }
        m_answers.emplace(cp, answer);
        return answer;
    }

private:
    std::unordered_map<char32_t, bool> m_answers;
};

Result<std::string> label_from_placeholders(std::u32string_view label, SymbolCheck& symbols) {
    // What each "+" of libidn2's answer stands for, in order.
    std::u32string originals;
    std::u32string probe;
    bool replaced = false;
    for (char32_t cp : label) {
        if (is_hyphen_like(cp)) {
            originals += U'-';
            probe += U'+';
            replaced = true;
        } else if (is_plus_like(cp)) {
            originals += U'+';
            probe += U'+';
        } else if (symbols.allowed_by_uts46_only(cp)) {
            originals += cp;
            probe += U'+';
            replaced = true;
        } else {
            probe += cp;
        }
    }
    if (!replaced && originals.empty()) return fail("invalid domain");

    auto answer = idn2_ascii(to_utf8(probe), placeholder_flags);
    if (answer.code != IDN2_OK) return fail("invalid domain");
    std::u32string mapped;
    if (answer.ascii.size() >= 4 && answer.ascii.compare(0, 4, "xn--") == 0) {
        auto decoded = punycode_decode(std::string_view(answer.ascii).substr(4));
        if (!decoded) return fail("invalid domain");
        mapped = std::move(*decoded);
    } else {
        for (char c : answer.ascii) mapped += static_cast<char32_t>(static_cast<unsigned char>(c));
    }
    std::size_t next = 0;
    bool non_ascii = false;
    for (char32_t& cp : mapped) {
        if (cp == U'+') {
            if (next == originals.size()) return fail("invalid domain");
            cp = originals[next++];
        }
        non_ascii = non_ascii || cp >= 0x80;
    }
    if (next != originals.size()) return fail("invalid domain");
    if (!non_ascii) return to_utf8(mapped);
    auto encoded = punycode_encode(mapped);
    if (!encoded) return fail("invalid domain");
    return "xn--" + *encoded;
}

// ToASCII of one label that holds non-ASCII code points (or is a decoded A-label).
Result<std::string> unicode_label_to_ascii(std::u32string_view label, SymbolCheck& symbols) {
    auto answer = idn2_ascii(to_utf8(label), lookup_flags);
    if (answer.code == IDN2_OK) return std::move(answer.ascii);
    switch (answer.code) {
    case IDN2_HYPHEN_STARTEND:
    case IDN2_2HYPHEN:
    case IDN2_DISALLOWED:
    case IDN2_ALABEL_ROUNDTRIP_FAILED:
        return label_from_placeholders(label, symbols);
    default:
        return fail("invalid domain");
    }
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
           label[3] == '-';
}

// An A-label is decoded and must then be a valid label as it stands: mapping it must change nothing.
Result<std::string> ace_label_to_ascii(std::string_view label, SymbolCheck& symbols) {
    if (label.size() > max_ace_label_length) return fail("invalid domain");
    auto decoded = punycode_decode(ascii_lowercase(label.substr(4)));
    if (!decoded || decoded->empty()) return fail("invalid domain");
    bool non_ascii = false;
    for (char32_t cp : *decoded) non_ascii = non_ascii || cp >= 0x80;
    if (!non_ascii) return fail("invalid domain");
    if (decoded->size() >= 4 && starts_with_ace_prefix(to_utf8(decoded->substr(0, 4)))) {
        return fail("invalid domain");
    }
    auto ascii = unicode_label_to_ascii(*decoded, symbols);
    if (!ascii) return ascii;
    if (!starts_with_ace_prefix(*ascii)) return fail("invalid domain");
    auto again = punycode_decode(std::string_view(*ascii).substr(4));
    if (!again || *again != *decoded) return fail("invalid domain");
    return ascii;
}

bool is_forbidden_domain_byte(unsigned char c) {
    switch (c) {
    case ' ': case '#': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\':
    case ']': case '^': case '|': case '%': case 0x7F:
        return true;
    default:
        return c < 0x20;
    }
}

// UTS #46 maps these to U+002E FULL STOP before it splits a domain into labels.
bool is_label_separator(char32_t cp) {
    return cp == U'.' || cp == U'\u3002' || cp == U'\uFF0E' || cp == U'\uFF61';
}

Result<std::string> unicode_to_ascii(std::string_view domain) {
    // An ASCII code point that UTS #46 keeps and the URL Standard forbids fails the domain whatever
    // the rest does; checking first also keeps NUL out of libidn2's C strings.
    for (char c : domain) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return fail("invalid domain");
    }
    const std::u32string code_points = decode_valid_utf8(domain);
    SymbolCheck symbols;
    std::string result;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= code_points.size(); ++i) {
        if (i < code_points.size() && !is_label_separator(code_points[i])) continue;
        const std::u32string_view label = std::u32string_view(code_points).substr(start, i - start);
        bool label_ascii = true;
        for (char32_t cp : label) label_ascii = label_ascii && cp < 0x80;
        if (label_ascii) {
            const std::string text = to_utf8(label);
            if (starts_with_ace_prefix(text)) {
                auto ascii = ace_label_to_ascii(text, symbols);
                if (!ascii) return ascii;
                result += *ascii;
            } else {
                result += ascii_lowercase(text);
            }
        } else {
            auto ascii = unicode_label_to_ascii(label, symbols);
            if (!ascii) return ascii;
            result += *ascii;
        }
        if (i < code_points.size()) result += '.';
        start = i + 1;
    }
    return result;
}

} // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (is_ascii(domain)) {
        // ASCII domains are only lower-cased, whatever ToASCII would say of them: browsers accept
        // A-labels such as "xn--8i7caa" that do not decode to a valid label.
        result = ascii_lowercase(domain);
    } else {
        auto ascii = unicode_to_ascii(domain);
        if (!ascii) return ascii;
        result = std::move(*ascii);
    }
    if (result.empty()) return fail("invalid domain");
    for (char c : result) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return fail("invalid domain");
    }
    return result;
}

} // namespace velko::platform::url_detail
