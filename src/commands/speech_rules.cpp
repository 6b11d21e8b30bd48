#include "velko/commands/speech_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velko::commands {

namespace {

// Decodes one scalar value at `i` and moves past it. The text comes from a JSON reader that has
// checked it as UTF-8; a malformed byte is still taken alone, as U+FFFD, so nothing reads past the end.
char32_t next_scalar(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return value;
}

// The White_Space property of Unicode.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

} // namespace

std::int32_t speech_rate_percent(float rate) {
    // std::clamp keeps a NaN, which then becomes 0 below, as the rule wants.
    float r = std::clamp(rate, 0.1f, 2.0f);
    float x = (r - 1.0f) * 100.0f;
    float p = std::round(x);
    if (std::isnan(p)) return 0;
    p = std::clamp(p, -100.0f, 100.0f);
    return static_cast<std::int32_t>(p);
}

std::string_view speech_language_prefix(std::string_view lang) {
    return lang.substr(0, std::min(lang.find_first_of("-_"), lang.size()));
}

std::string_view cut_to_scalar_values(std::string_view text, std::size_t limit) {
    std::size_t i = 0;
    for (std::size_t count = 0; count < limit && i < text.size(); ++count) next_scalar(text, i);
    return text.substr(0, i);
}

bool is_unicode_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!is_white_space(next_scalar(text, i))) return false;
    }
    return true;
}

std::vector<std::string> speech_arguments(std::string_view text, std::optional<std::string_view> lang,
                                          float rate) {
    std::vector<std::string> argv{"spd-say", "-r", std::to_string(speech_rate_percent(rate))};
    if (lang) {
        argv.emplace_back("-l");
        argv.emplace_back(speech_language_prefix(*lang));
    }
    argv.emplace_back("--");
    argv.emplace_back(text);
    return argv;
}

} // namespace velko::commands
