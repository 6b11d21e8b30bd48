#include "velko/commands/speech_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velko/platform/utf8.hpp"

namespace velko::commands {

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
    for (std::size_t count = 0; count < limit && i < text.size(); ++count)
        platform::next_code_point(text, i);
    return text.substr(0, i);
}

bool is_unicode_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!platform::is_unicode_white_space(platform::next_code_point(text, i))) return false;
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
