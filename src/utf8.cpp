/*
 * Decodes UTF-8 one code point per call, with the caller's position as the only state, and
 * classifies white space.
 */
#include "utf8.hpp"

namespace velko::shell {

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads without a bounds check, so pos must be below text.size().
    unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int needed = 0;
    char32_t value = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        // The narrowed bounds apply to the first continuation byte only: E0 80 would be overlong
        // and ED A0 a surrogate.
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
    } else {
        ++pos;
        return replacement_character;
    }
    std::size_t i = pos + 1;
    for (int k = 0; k < needed; ++k, ++i) {
        if (i >= text.size() || byte(i) < lower || byte(i) > upper) {
            // The offending byte is left for the next call: E2 82 41 gives U+FFFD, then 'A'.
            pos = i;
            return replacement_character;
        }
        value = (value << 6) | (byte(i) & 0x3F);
        lower = 0x80;
        upper = 0xBF;
    }
    pos = i;
    return value;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

} // namespace velko::shell
