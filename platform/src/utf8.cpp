/*
 * Decodes, checks, repairs, encodes and trims UTF-8 text. Every reader here rests on one strict
 * decoder that takes a byte position by reference and moves it past what it consumed, at least one
 * byte even on malformed input, so the loops over a text end. Callers differ only in how they
 * treat a failure: reject the text, substitute the replacement character, or count it as not white
 * space.
 */
#include "velko/platform/utf8.hpp"

#include <cstdint>

namespace velko::platform {

// Needs pos < text.size(), since the lead byte is read unchecked. On failure pos stands after the
// malformed bytes: in E2 82 41 it stops at 41, which is then decoded on its own.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    // The bounds of the first continuation byte rule out overlong forms, surrogates and values
    // above U+10FFFF before they are decoded.
    int needed = 0;
    char32_t value = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or F5 to FF cannot start a sequence, so it is skipped
        // alone.
        ++pos;
        return std::nullopt;
    }
    std::size_t i = pos + 1;
    for (int k = 0; k < needed; ++k, ++i) {
        // The byte that breaks the sequence is not part of it: it may start the next one.
        if (i >= text.size() || byte(i) < lower || byte(i) > upper) {
            pos = i;
            return std::nullopt;
        }
        // E2 82 AC: 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (byte(i) & 0x3F);
        // The narrowed bounds apply to the first continuation byte only.
        lower = 0x80;
        upper = 0xBF;
    }
    pos = i;
    return value;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    return decode_utf8_at(text, pos).value_or(replacement_character);
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (!decode_utf8_at(text, pos)) return false;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    // Only a first estimate: a replacement can be longer than the bytes it stands for.
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t start = pos;
        if (decode_utf8_at(bytes, pos))
            out.append(bytes.substr(start, pos - start));
        else
            append_utf8(out, replacement_character);
    }
    return out;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    // Each code point uses up at least one byte, so this capacity suffices.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();)
        out += next_code_point(text, pos);
    return out;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    // True when a white-space character starts at `start`; `end` is then where it ends.
    auto white_space_at = [&](std::size_t start, std::size_t& end) {
        end = start;
        auto c = decode_utf8_at(text, end);
        return c && is_unicode_white_space(*c);
    };
    std::size_t begin = 0;
    for (std::size_t next; begin < text.size() && white_space_at(begin, next);)
        begin = next;
    // Walk back over whole characters: a continuation byte belongs to the character before it.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Stops after four bytes, the longest sequence, so a long run of stray continuation bytes
        // is not rescanned for each character.
        while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        std::size_t after;
        // The character must end exactly at end. In 61 20 80 the space decodes but ends before the
        // stray 80, so nothing is trimmed.
        if (!white_space_at(start, after) || after != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace velko::platform
