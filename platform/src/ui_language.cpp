/*
 * Turns the user's locale settings in the environment into a Windows primary language id.
 * user_ui_primary_language chooses which variable decides, primary_language_of_locale cuts the
 * language code out of its value, and lookup finds that code in a constant table. An unrecognised
 * language ends as lang_neutral, while having no setting at all ends as lang_english.
 */
#include "velko/platform/ui_language.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "velko/platform/environment.hpp"

namespace velko::platform {

namespace {

// ISO 639 codes and the Windows primary language ids that stand for them. Sorted by code.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 120> k_languages{{
    {"af", 0x36},  {"am", 0x5e},  {"ar", 0x01}, {"arn", 0x7a}, {"as", 0x4d},  {"az", 0x2c}, {"ba", 0x6d},
    {"be", 0x23},  {"bg", 0x02},  {"bn", 0x45}, {"bo", 0x51},  {"br", 0x7e},  {"bs", 0x1a}, {"ca", 0x03},
    {"chr", 0x5c}, {"co", 0x83},  {"cs", 0x05}, {"cy", 0x52},  {"da", 0x06},  {"de", 0x07}, {"dsb", 0x2e},
    {"dv", 0x65},  {"el", 0x08},  {"en", 0x09}, {"es", 0x0a},  {"et", 0x25},  {"eu", 0x2d}, {"fa", 0x29},
    {"fi", 0x0b},  {"fil", 0x64}, {"fo", 0x38}, {"fr", 0x0c},  {"fy", 0x62},  {"ga", 0x3c}, {"gd", 0x91},
    {"gl", 0x56},  {"gsw", 0x84}, {"gu", 0x47}, {"ha", 0x68},  {"haw", 0x75}, {"he", 0x0d}, {"hi", 0x39},
    {"hr", 0x1a},  {"hsb", 0x2e}, {"hu", 0x0e}, {"hy", 0x2b},  {"id", 0x21},  {"ig", 0x70}, {"ii", 0x78},
    {"is", 0x0f},  {"it", 0x10},  {"iu", 0x5d}, {"ja", 0x11},  {"ka", 0x37},  {"kk", 0x3f}, {"kl", 0x6f},
    {"km", 0x53},  {"kn", 0x4b},  {"ko", 0x12}, {"kok", 0x57}, {"ks", 0x60},  {"ku", 0x92}, {"ky", 0x40},
    {"lb", 0x6e},  {"lo", 0x54},  {"lt", 0x27}, {"lv", 0x26},  {"mi", 0x81},  {"mk", 0x2f}, {"ml", 0x4c},
    {"mn", 0x50},  {"moh", 0x7c}, {"mr", 0x4e}, {"ms", 0x3e},  {"mt", 0x3a},  {"nb", 0x14}, {"ne", 0x61},
    {"nl", 0x13},  {"nn", 0x14},  {"no", 0x14}, {"nso", 0x6c}, {"oc", 0x82},  {"or", 0x48}, {"pa", 0x46},
    {"pl", 0x15},  {"prs", 0x8c}, {"ps", 0x63}, {"pt", 0x16},  {"ro", 0x18},  {"ru", 0x19}, {"rw", 0x87},
    {"sa", 0x4f},  {"sah", 0x85}, {"sd", 0x59}, {"se", 0x3b},  {"si", 0x5b},  {"sk", 0x1b}, {"sl", 0x24},
    {"sq", 0x1c},  {"sr", 0x1a},  {"sv", 0x1d}, {"sw", 0x41},  {"ta", 0x49},  {"te", 0x4a}, {"tg", 0x28},
    {"th", 0x1e},  {"ti", 0x73},  {"tk", 0x42}, {"tn", 0x32},  {"tr", 0x1f},  {"tt", 0x44}, {"ug", 0x80},
    {"uk", 0x22},  {"ur", 0x20},  {"uz", 0x43}, {"vi", 0x2a},  {"wo", 0x88},  {"xh", 0x34}, {"yo", 0x6a},
    {"zh", 0x04},
}};

// Expects a lower-case code. The binary search relies on the table's order, so a row added out of
// place can make valid codes come back as neutral.
std::uint16_t lookup(std::string_view code) {
    auto found = std::lower_bound(k_languages.begin(), k_languages.end(), code,
                                  [](const auto& entry, std::string_view key) { return entry.first < key; });
    // lower_bound stops at the first entry not below the code: "eo" lands on "es", so equality
    // must still be checked.
    if (found != k_languages.end() && found->first == code) return found->second;
    return lang_neutral;
}

} // namespace

std::uint16_t primary_language_of_locale(std::string_view locale) {
    // "de_DE.UTF-8" and "de" both give "de"; with no separator the whole text is the code.
    std::string_view code = locale.substr(0, locale.find_first_of("_-.@"));
    // Tested before lower-casing, so "C.UTF-8" is English but a lower-case "c" is not.
    if (code == "C" || code == "POSIX") return lang_english;
    if (code.empty() || code.size() > 3) return lang_neutral;
    std::string lower;
    for (char c : code) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c < 'a' || c > 'z') return lang_neutral;
        lower.push_back(c);
    }
    return lookup(lower);
}

std::uint16_t user_ui_primary_language() {
    // LANGUAGE holds a colon-separated list and only its first entry counts: "de:en" gives German.
    // A value starting with ':' falls through to the variables below.
    if (auto language = env_var("LANGUAGE"); language && !language->empty()) {
        std::string first = language->substr(0, language->find(':'));
        if (!first.empty()) return primary_language_of_locale(first);
    }
    // The first non-empty variable decides, even if its language turns out to be unknown.
    for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = env_var(name); value && !value->empty()) return primary_language_of_locale(*value);
    }
    return lang_english;
}

} // namespace velko::platform
