// The rules by which a speech request becomes the speech tool's command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velko::commands {

inline constexpr std::size_t speech_text_limit = 400;

// The speaking rate as the tool's percent: the rate clamped to 0.1 ... 2.0, less one, times 100,
// rounded half away from zero, all in 32-bit float arithmetic; always within -90 ... 100.
std::int32_t speech_rate_percent(float rate);

// The part of a language tag before its first "-" or "_" ("fa-IR" gives "fa"); may be empty.
std::string_view speech_language_prefix(std::string_view lang);

// The first `limit` Unicode scalar values of a UTF-8 text, or the whole text when it is shorter.
std::string_view cut_to_scalar_values(std::string_view text, std::size_t limit);

// True when the UTF-8 text holds nothing but Unicode white space (or nothing at all).
bool is_unicode_blank(std::string_view text);

// The argument vector of one speech run: "spd-say", "-r", the percent, "-l" and the prefix when a
// language is given, then the text behind "--" so that a text beginning with "-" is still text.
std::vector<std::string> speech_arguments(std::string_view text, std::optional<std::string_view> lang,
                                          float rate);

} // namespace velko::commands
