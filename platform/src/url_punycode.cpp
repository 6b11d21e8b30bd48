// RFC 3492 Punycode, the encoding of A-labels after their "xn--".
#include "url_internal.hpp"

namespace velko::platform::url_detail {

namespace {

// ---- Punycode parameters (RFC 3492, section 5) ----
constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
constexpr std::uint32_t initial_bias = 72, initial_n = 0x80;
// Bounds the running values in both directions. They are held in 64 bits, so a sum or product can
// be computed first and compared afterwards without wrapping.
constexpr std::uint64_t maxint = 0x7FFFFFFF;

// Computes the bias for the next number from the size of the last delta, so that deltas of similar
// size take few digits. The first delta is divided by damp instead of 2, as it is often far larger
// than those that follow. The points argument counts the code points including the new one, so it
// is never zero.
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

// The digit below which a number ends, for position k. With the initial bias of 72 it is 1 for k =
// 36 and 72, then 26 from k = 108. The first test also keeps k - bias from going below zero.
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

// Each encoded number says how far to advance through pairs of code point and insert position. For
// "tda" the digits are 19, 3 and 0 with weights 1, 35 and 1225, so i is 124 and n becomes 0x80 +
// 124, U+00FC.
std::optional<std::u32string> punycode_decode(std::string_view input) {
    std::u32string output;
    std::size_t pos = 0;
    // The last hyphen is the delimiter; earlier ones belong to the literal text. Without a hyphen
    // the whole input is encoded digits.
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
            // The input ended in the middle of a number.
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
        // There are length places to insert at, so each full round through them moves on to the
        // next code point and the remainder is the place.
        n += i / length;
        i %= length;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0x80) return std::nullopt;
        output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
        // Steps past the inserted code point, where the next delta starts counting.
        ++i;
    }
    return output;
}

// Writes the ASCII code points first, then one number for each other code point, in rising order
// of value. ASCII input alone keeps the delimiter, so "abc" gives "abc-". Gives nullopt when delta
// outgrows maxint.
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
        // Skips the code points between n and m, each of which would have had handled + 1 insert
        // places.
        delta += (m - n) * (handled + 1);
        if (delta > maxint) return std::nullopt;
        n = m;
        for (char32_t cp : input) {
            // Each smaller code point is already in the decoder's output, so passing it moves the
            // insert place on by one.
            if (cp < n && ++delta > maxint) return std::nullopt;
            if (cp != n) continue;
            std::uint64_t q = delta;
            for (std::uint32_t k = base;; k += base) {
                const std::uint32_t t = threshold(k, bias);
                if (q < t) break;
                // Writes q in digits whose base changes with the position, lowest first. For
                // U+00FC alone q is 124: 1 + 123 % 35 is 19, "t"; then q is 3, giving "d"; then 0
                // is below 26 and ends the number as "a".
                output += digit_char(t + (q - t) % (base - t));
                q = (q - t) / (base - t);
            }
            output += digit_char(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        // Together with the next line this matches the decoder's move to the next code point once
        // the places for n are used up.
        ++delta;
        ++n;
    }
    return output;
}

} // namespace velko::platform::url_detail
