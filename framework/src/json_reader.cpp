/*
 * Parses a JSON text in one forward pass by recursive descent, building the value in place. One
 * cursor moves through the borrowed text: value looks at the byte under it and picks the method
 * for that kind, and arrays and objects call value again for their contents. The first failure
 * records its message and byte offset and returns false through every caller, so nothing is read
 * after it. Strings are scanned in runs, which are copied only at an escape or the closing quote.
 */
#include "json_reader.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include <locale.h>

#include "velko/platform/fatal.hpp"
#include "velko/platform/utf8.hpp"

namespace velko::framework::detail {

namespace {

using nlohmann::json;

constexpr std::uint64_t every_byte = 0x0101010101010101ULL;
constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

// Whether any of the eight bytes of `word` ends a run of plain string characters: a control
// character, '"', '\\', or a byte of a multi-byte sequence (which needs checking as UTF-8). The tests
// are exact about whether such a byte exists, not about which one it is.
bool ends_plain_run(std::uint64_t word) {
    // Subtracting 0x20 from a byte below it borrows and sets its high bit: 0x1F becomes 0xFF,
    // while 0x20 becomes 0. Masking with ~word drops bytes whose high bit was already set; those
    // are caught by `word` itself in the last line.
    std::uint64_t below_space = (word - every_byte * 0x20) & ~word;
    // XOR turns a matching byte into zero, and subtracting one from zero sets the high bit, which
    // the two lines below test for.
    std::uint64_t quote = word ^ (every_byte * '"');
    std::uint64_t backslash = word ^ (every_byte * '\\');
    std::uint64_t at_quote = (quote - every_byte) & ~quote;
    std::uint64_t at_backslash = (backslash - every_byte) & ~backslash;
    return ((below_space | at_quote | at_backslash | word) & high_bits) != 0;
}

bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

const char* skip_plain(const char* p, const char* end) {
    // The length test keeps the eight-byte load inside the text, and memcpy allows it at any
    // alignment. The byte loop below then handles a tail shorter than eight, or finds the exact
    // stopping byte in the word that broke the loop.
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (ends_plain_run(word)) break;
        p += 8;
    }
    while (p < end && is_plain(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of the four hex digits at `p`, or none.
std::optional<std::uint32_t> hex4(const char* p, const char* end) {
    if (end - p < 4) return std::nullopt;
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = hex_value(p[i]);
        if (digit < 0) return std::nullopt;
        unit = unit << 4 | static_cast<std::uint32_t>(digit);
    }
    return unit;
}

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Doubles are read as in the "C" locale whatever the process's locale is: JSON's decimal point is
// always ".".
locale_t c_locale() {
    // Made once, on first use, and kept for the life of the process; the language guards the
    // initialisation against concurrent first calls.
    static const locale_t locale = [] {
        locale_t made = ::newlocale(LC_ALL_MASK, "C", nullptr);
        if (!made) platform::fatal("cannot create the C locale");
        return made;
    }();
    return locale;
}

// Holds pointers into the caller's text, which must outlive it. It is meant for one run, since the
// cursor, depth and error are not reset.
class Reader {
public:
    Reader(std::string_view text, std::size_t max_depth)
        : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size()), m_max_depth(max_depth) {}

    Result<json, JsonReadError> run() {
        json out;
        // The comma operator skips leading space before value looks at the first byte. Each false
        // result comes through fail, so m_error is filled by the time it is moved out.
        if (!byte_order_mark() || !(skip_space(), value(out))) return Unexpected(std::move(m_error));
        skip_space();
        if (m_p != m_end && *m_p != '\0') {
            fail("text after the value");
            return Unexpected(std::move(m_error));
        }
        return out;
    }

private:
    bool byte_order_mark() {
        // No JSON value starts with 0xEF, so a text that does must have the whole three-byte mark.
        if (m_p == m_end || static_cast<unsigned char>(*m_p) != 0xEF) return true;
        if (m_end - m_p < 3 || static_cast<unsigned char>(m_p[1]) != 0xBB ||
            static_cast<unsigned char>(m_p[2]) != 0xBF) {
            return fail("a broken byte order mark");
        }
        m_p += 3;
        return true;
    }

    void skip_space() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool at(char c) const { return m_p < m_end && *m_p == c; }

    // Returns false so that callers can write `return fail(...)`. The offset is wherever m_p
    // stands, so a caller places the cursor first: "[1 2]" stops at the 2 and reports byte 3.
    bool fail(const char* what, JsonReadError::Kind kind = JsonReadError::Kind::Syntax) {
        auto offset = static_cast<std::size_t>(m_p - m_begin);
        m_error = JsonReadError{kind, offset,
                                (kind == JsonReadError::Kind::TooDeep ? "JSON nested too deeply at byte "
                                                                      : "JSON syntax error at byte ") +
                                    std::to_string(offset) + ": " + what};
        return false;
    }

    // Expects leading space to be skipped already. On failure `out` may be half built; run
    // discards it.
    bool value(json& out) {
        if (m_p == m_end) return fail("the text ends where a value should be");
        switch (*m_p) {
        case '{':
            return object(out);
        case '[':
            return array(out);
        case '"':
            out = json::string_t();
            // The text is appended straight into the value's own string, which saves a temporary.
            return string(out.get_ref<json::string_t&>());
        case 't':
            out = true;
            return literal("true");
        case 'f':
            out = false;
            return literal("false");
        case 'n':
            out = nullptr;
            return literal("null");
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return number(out);
        default:
            return fail("expected a value");
        }
    }

    bool literal(std::string_view word) {
        // The length is compared first so that the view cannot reach past the end. What follows
        // the word is left to the caller, so "truex" fails there as text after the value.
        if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return fail("a misspelt literal");
        m_p += word.size();
        return true;
    }

    bool enter() {
        // Counted before the bracket is consumed, so the error offset is that of the bracket. With
        // a limit of 512 the 513th open bracket fails. The closing paths of array and object lower
        // the count again, so siblings do not add up.
        if (++m_depth > m_max_depth)
            return fail("too many nested arrays and objects", JsonReadError::Kind::TooDeep);
        ++m_p;
        skip_space();
        return true;
    }

    bool array(json& out) {
        if (!enter()) return false;
        out = json::array();
        auto& items = out.get_ref<json::array_t&>();
        // An empty array is accepted only here, right after the bracket. After a comma the loop
        // demands a value, so "[1,]" fails at the "]".
        if (at(']')) {
            ++m_p;
        } else {
            while (true) {
                skip_space();
                // The new element starts as null and is filled in place. The reference stays valid
                // because nested reads grow only the element's own contents, not this vector.
                if (!value(items.emplace_back())) return false;
                skip_space();
                if (at(',')) {
                    ++m_p;
                    continue;
                }
                if (!at(']')) return fail("expected ',' or ']'");
                ++m_p;
                break;
            }
        }
        --m_depth;
        return true;
    }

    bool object(json& out) {
        if (!enter()) return false;
        out = json::object();
        auto& members = out.get_ref<json::object_t&>();
        if (at('}')) {
            ++m_p;
        } else {
            while (true) {
                skip_space();
                if (!at('"')) return fail("expected a key");
                std::string key;
                if (!string(key)) return false;
                skip_space();
                if (!at(':')) return fail("expected ':'");
                ++m_p;
                skip_space();
                json member;
                if (!value(member)) return false;
                // Assigning rather than inserting makes {"a":1,"a":2} give 2.
                members.insert_or_assign(std::move(key), std::move(member));
                skip_space();
                if (at(',')) {
                    ++m_p;
                    continue;
                }
                if (!at('}')) return fail("expected ',' or '}'");
                ++m_p;
                break;
            }
        }
        --m_depth;
        return true;
    }

    // At the opening quote; appends the string's text to `out`.
    bool string(std::string& out) {
        ++m_p;
        // Start of the bytes not yet copied. Plain and multi-byte characters only extend the run;
        // an escape flushes it and starts a new one after itself.
        const char* run = m_p;
        while (true) {
            m_p = skip_plain(m_p, m_end);
            if (m_p == m_end) return fail("a string without its closing quote");
            auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                out.append(run, m_p);
                ++m_p;
                return true;
            }
            if (c == '\\') {
                out.append(run, m_p);
                if (!escape(out)) return false;
                run = m_p;
                continue;
            }
            if (c < 0x20) return fail("a control character in a string");
            // The decoder works on offsets into the whole text, so the cursor is converted to one
            // and back. The checked sequence stays in the current run and is copied with it.
            std::size_t at = static_cast<std::size_t>(m_p - m_begin);
            if (!platform::decode_utf8_at(
                    std::string_view(m_begin, static_cast<std::size_t>(m_end - m_begin)), at))
                return fail("a string that is not UTF-8");
            m_p = m_begin + at;
        }
    }

    // At the backslash.
    bool escape(std::string& out) {
        ++m_p;
        if (m_p == m_end) return fail("a string without its closing quote");
        char kind = *m_p++;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            out += kind;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            // Steps back so that the reported offset is that of the unknown letter.
            --m_p;
            return fail("an unknown escape");
        }
        auto unit = hex4(m_p, m_end);
        if (!unit) return fail("\\u without four hex digits");
        m_p += 4;
        std::uint32_t code = *unit;
        if (is_high_surrogate(code)) {
            std::optional<std::uint32_t> low;
            if (m_end - m_p >= 2 && m_p[0] == '\\' && m_p[1] == 'u') low = hex4(m_p + 2, m_end);
            if (low && is_low_surrogate(*low)) {
                code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                // Passes the second escape whole: backslash, u and four digits.
                m_p += 6;
            } else {
                // What follows is read on its own: another escape, or the rest of the string.
                code = 0xFFFD;
            }
        } else if (is_low_surrogate(code)) {
            code = 0xFFFD;
        }
        platform::append_utf8(out, code);
        return true;
    }

    bool number(json& out) {
        const char* start = m_p;
        bool negative = at('-');
        if (negative) ++m_p;
        if (m_p == m_end || !is_digit(*m_p)) return fail("a number without digits");
        // A leading zero ends the integer part, so "01" reads as 0 and the caller then refuses the
        // 1.
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p < m_end && is_digit(*m_p))
                ++m_p;
        }
        bool integer = true;
        if (at('.')) {
            ++m_p;
            if (m_p == m_end || !is_digit(*m_p)) return fail("a fraction without digits");
            while (m_p < m_end && is_digit(*m_p))
                ++m_p;
            // A fraction or exponent makes the number a double even when its value is whole, as in
            // 1.0 or 1e2.
            integer = false;
        }
        if (at('e') || at('E')) {
            ++m_p;
            if (at('+') || at('-')) ++m_p;
            if (m_p == m_end || !is_digit(*m_p)) return fail("an exponent without digits");
            while (m_p < m_end && is_digit(*m_p))
                ++m_p;
            integer = false;
        }

        if (integer) {
            // An integer that does not fit its type becomes a double, as in the library.
            std::uint64_t magnitude = 0;
            bool fits = true;
            for (const char* d = start + (negative ? 1 : 0); d < m_p; ++d) {
                auto digit = static_cast<std::uint64_t>(*d - '0');
                // Tests whether the next step would overflow before taking it. With
                // 1844674407370955161 so far, a 5 still fits and gives the largest 64-bit value; a
                // 6 does not.
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    fits = false;
                    break;
                }
                magnitude = magnitude * 10 + digit;
            }
            constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
            if (fits && !negative) {
                out = magnitude;
                return true;
            }
            if (fits && magnitude <= most_negative) {
                // The magnitude 2^63 has no positive signed counterpart to negate, so the smallest
                // integer is chosen directly.
                out = magnitude == most_negative ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
                return true;
            }
        }
        // strtod_l needs a terminating NUL, which the borrowed text need not have. The grammar was
        // checked above, so forms such as hex or "inf" do not get this far.
        std::string digits(start, m_p);
        double parsed = ::strtod_l(digits.c_str(), nullptr, c_locale());
        if (!std::isfinite(parsed)) {
            // Puts the reported offset at the start of the number instead of its end.
            m_p = start;
            return fail("a number too large for a double");
        }
        out = parsed;
        return true;
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    std::size_t m_max_depth;
    std::size_t m_depth = 0;
    JsonReadError m_error;
};

} // namespace

Result<nlohmann::json, JsonReadError> read_json(std::string_view text, std::size_t max_depth) {
    return Reader(text, max_depth).run();
}

} // namespace velko::framework::detail
