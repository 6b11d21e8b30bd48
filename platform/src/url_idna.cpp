// Domain to ASCII: the URL Standard's domain parser with beStrict false, over libidn2.
//
// The URL Standard asks for UTS #46 ToASCII with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength
// off, CheckBidi and CheckJoiners on. libidn2 maps by UTS #46 but then applies IDNA2008's own checks,
// which differ in these ways:
//  - it refuses a label that starts or ends with "-" or has "--" in its third and fourth places;
//  - it refuses code points that IDNA2008 disallows but UTS #46 allows, such as emoji and most
//    symbols ("💩.la", "i♥ny.example");
//  - its A-label round trip refuses ASCII punctuation that UseSTD3ASCIIRules off allows ("ä$");
//  - it applies the bidirectional rules of RFC 5893 only to labels with right-to-left characters,
//    and lets a label through that ends in a neutral character followed by a combining mark.
// For a label it refuses in one of the first three ways the parser asks libidn2 again, without the
// round trip, with each hyphen and each such symbol replaced by "+". "+" has the bidirectional class
// of "-", a symbol is replaced only when its class is as neutral (ES, CS, ET or ON), and "+" joins
// nothing, so the checks libidn2 still makes see the label as it is. The placeholders are then put
// back, the label is brought to NFC (a symbol may compose with the mark after it) and encoded with our
// own Punycode. A symbol counts as allowed when libidn2 accepts it as the only code point of an
// A-label, which libidn2 checks against the UTS #46 table alone. The bidirectional rules are then
// checked here, over the whole domain, as UTS #46 asks.
//
// What remains stricter than UTS #46: a label whose ASCII form libidn2 would have to make longer than
// 63 octets, although VerifyDnsLength is off; a code point newer than libidn2's tables; a code point
// that IDNA2008 disallows and whose bidirectional class is not neutral (U+0640 ARABIC TATWEEL); a
// symbol that UTS #46 maps to another symbol. Such labels fail.
#include "url_internal.hpp"

#include <idn2.h>
#include <unictype.h>
#include <uninorm.h>

#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

namespace velko::platform::url_detail {

namespace {

// A label this long could only fit libidn2's 63 octets if nearly all of it were code points that
// mapping removes; it is refused before the work that grows with its length (Punycode decoding is
// quadratic, each distinct code point may cost libidn2 calls).
constexpr std::size_t max_label_length = 1024;

Result<std::string> invalid() { return fail("invalid domain"); }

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
// The A-label round trip only repeats IDNA2008's checks on the label libidn2 has mapped and checked.
constexpr int placeholder_flags = lookup_flags | IDN2_NO_ALABEL_ROUNDTRIP;

std::string to_utf8(std::u32string_view text) {
    std::string out;
    for (char32_t cp : text)
        append_utf8(out, cp);
    return out;
}

std::u32string from_ascii(std::string_view text) {
    std::u32string out;
    for (char c : text)
        out += static_cast<char32_t>(static_cast<unsigned char>(c));
    return out;
}

bool is_all_ascii(std::u32string_view text) {
    for (char32_t cp : text) {
        if (cp >= 0x80) return false;
    }
    return true;
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
           label[2] == '-' && label[3] == '-';
}

// The label an ASCII label stands for: an A-label decoded, any other as it is.
std::optional<std::u32string> to_unicode(std::string_view ascii_label) {
    if (!starts_with_ace_prefix(ascii_label)) return from_ascii(ascii_label);
    return punycode_decode(ascii_lowercase(ascii_label.substr(4)));
}

std::optional<std::u32string> to_nfc(std::u32string_view text) {
    std::size_t length = 0;
    std::unique_ptr<uint32_t, void (*)(void*)> normalized(
        u32_normalize(UNINORM_NFC, reinterpret_cast<const uint32_t*>(text.data()), text.size(), nullptr,
                      &length),
        &std::free);
    if (!normalized) return std::nullopt;
    return std::u32string(reinterpret_cast<const char32_t*>(normalized.get()), length);
}

bool is_hyphen_like(char32_t cp) { return cp == U'-' || cp == U'\uFE63' || cp == U'\uFF0D'; }

// Code points that UTS #46 maps to "+", which therefore come back as placeholders too.
bool is_plus_like(char32_t cp) {
    return cp == U'+' || cp == U'\u207A' || cp == U'\u208A' || cp == U'\uFB29' || cp == U'\uFE62' ||
           cp == U'\uFF0B';
}

bool has_neutral_bidi_class(char32_t cp) {
    const int bidi = uc_bidi_class(cp);
    return bidi == UC_BIDI_ON || bidi == UC_BIDI_ES || bidi == UC_BIDI_CS || bidi == UC_BIDI_ET;
}

// Whether libidn2 refuses the code point only for IDNA2008's sake: alone it is disallowed, yet as
// the sole content of an A-label (checked by the UTS #46 table only) it is valid.
class SymbolCheck {
public:
    bool allowed_by_uts46_only(char32_t cp) {
        if (cp < 0x80 || !has_neutral_bidi_class(cp)) return false;
        auto known = m_answers.find(cp);
        if (known != m_answers.end()) return known->second;
        bool answer = false;
        const std::u32string_view alone(&cp, 1);
        if (idn2_ascii(to_utf8(alone), lookup_flags).code == IDN2_DISALLOWED) {
            auto encoded = punycode_encode(alone);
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
    for (char32_t cp : label) {
        if (is_hyphen_like(cp)) {
            originals += U'-';
        } else if (is_plus_like(cp)) {
            originals += U'+';
        } else if (symbols.allowed_by_uts46_only(cp)) {
            originals += cp;
        } else {
            probe += cp;
            continue;
        }
        probe += U'+';
    }
    auto answer = idn2_ascii(to_utf8(probe), placeholder_flags);
    if (answer.code != IDN2_OK) return invalid();
    auto mapped = to_unicode(answer.ascii);
    if (!mapped) return invalid();
    std::size_t next = 0;
    for (char32_t& cp : *mapped) {
        if (cp != U'+') continue;
        if (next == originals.size()) return invalid();
        cp = originals[next++];
    }
    if (next != originals.size()) return invalid();
    auto normalized = to_nfc(*mapped);
    if (!normalized) return invalid();
    if (is_all_ascii(*normalized)) return to_utf8(*normalized);
    auto encoded = punycode_encode(*normalized);
    if (!encoded) return invalid();
    return "xn--" + *encoded;
}

// ToASCII of one label that holds non-ASCII code points (or is a decoded A-label).
Result<std::string> unicode_label_to_ascii(std::u32string_view label, SymbolCheck& symbols) {
    if (label.size() > max_label_length) return invalid();
    auto answer = idn2_ascii(to_utf8(label), lookup_flags);
    if (answer.code == IDN2_OK) return std::move(answer.ascii);
    switch (answer.code) {
    case IDN2_HYPHEN_STARTEND:
    case IDN2_2HYPHEN:
    case IDN2_DISALLOWED:
    case IDN2_ALABEL_ROUNDTRIP_FAILED:
        return label_from_placeholders(label, symbols);
    default:
        return invalid();
    }
}

// An A-label is decoded and must then be a valid label as it stands: mapping it must change nothing.
Result<std::string> ace_label_to_ascii(std::string_view label, SymbolCheck& symbols) {
    if (label.size() > max_label_length) return invalid();
    auto decoded = to_unicode(label);
    // UTS #46 refuses an A-label that decodes to nothing or to ASCII alone, and, with CheckHyphens
    // off, one that decodes to another A-label.
    if (!decoded || is_all_ascii(*decoded) || starts_with_ace_prefix(to_utf8(*decoded))) return invalid();
    auto ascii = unicode_label_to_ascii(*decoded, symbols);
    if (!ascii) return ascii;
    if (to_unicode(*ascii) != decoded) return invalid();
    return ascii;
}

// RFC 5893, section 2, for one non-empty label of a domain that has right-to-left characters.
bool satisfies_bidi_rule(std::u32string_view label) {
    const int first = uc_bidi_class(label.front());
    const bool rtl = first == UC_BIDI_R || first == UC_BIDI_AL;
    if (!rtl && first != UC_BIDI_L) return false;
    std::size_t end = label.size();
    while (end > 0 && uc_bidi_class(label[end - 1]) == UC_BIDI_NSM)
        --end;
    const int last = uc_bidi_class(label[end - 1]);
    bool has_en = false, has_an = false;
    for (char32_t cp : label) {
        const int bidi = uc_bidi_class(cp);
        has_en = has_en || bidi == UC_BIDI_EN;
        has_an = has_an || bidi == UC_BIDI_AN;
        const bool either = bidi == UC_BIDI_EN || bidi == UC_BIDI_ES || bidi == UC_BIDI_CS ||
                            bidi == UC_BIDI_ET || bidi == UC_BIDI_ON || bidi == UC_BIDI_BN ||
                            bidi == UC_BIDI_NSM;
        if (rtl && !either && bidi != UC_BIDI_R && bidi != UC_BIDI_AL && bidi != UC_BIDI_AN) return false;
        if (!rtl && !either && bidi != UC_BIDI_L) return false;
    }
    if (rtl) {
        return (last == UC_BIDI_R || last == UC_BIDI_AL || last == UC_BIDI_EN || last == UC_BIDI_AN) &&
               !(has_en && has_an);
    }
    return last == UC_BIDI_L || last == UC_BIDI_EN;
}

// UTS #46 applies the rules to every label once any label holds a character of class R, AL or AN.
bool satisfies_bidi_rules(const std::vector<std::u32string>& labels) {
    bool bidi_domain = false;
    for (const auto& label : labels) {
        for (char32_t cp : label) {
            const int bidi = uc_bidi_class(cp);
            bidi_domain = bidi_domain || bidi == UC_BIDI_R || bidi == UC_BIDI_AL || bidi == UC_BIDI_AN;
        }
    }
    if (!bidi_domain) return true;
    for (const auto& label : labels) {
        if (!label.empty() && !satisfies_bidi_rule(label)) return false;
    }
    return true;
}

bool is_forbidden_domain_byte(unsigned char c) {
    switch (c) {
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
    case '%':
    case 0x7F:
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
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return invalid();
    }
    const std::u32string code_points = decode_utf8(domain);
    SymbolCheck symbols;
    std::string result;
    std::vector<std::u32string> labels;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= code_points.size(); ++i) {
        if (i < code_points.size() && !is_label_separator(code_points[i])) continue;
        const std::u32string_view label = std::u32string_view(code_points).substr(start, i - start);
        std::string ascii;
        if (!is_all_ascii(label)) {
            auto converted = unicode_label_to_ascii(label, symbols);
            if (!converted) return converted;
            ascii = std::move(*converted);
        } else if (starts_with_ace_prefix(to_utf8(label))) {
            auto converted = ace_label_to_ascii(to_utf8(label), symbols);
            if (!converted) return converted;
            ascii = std::move(*converted);
        } else {
            ascii = ascii_lowercase(to_utf8(label));
        }
        auto unicode = to_unicode(ascii);
        if (!unicode) return invalid();
        labels.push_back(std::move(*unicode));
        result += ascii;
        if (i < code_points.size()) result += '.';
        start = i + 1;
    }
    if (!satisfies_bidi_rules(labels)) return invalid();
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
    if (result.empty()) return invalid();
    for (char c : result) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return invalid();
    }
    return result;
}

} // namespace velko::platform::url_detail
