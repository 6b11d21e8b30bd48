#pragma once

#include <cstdint>
#include <string>

namespace velko::shell {

inline constexpr std::string_view persian_window_title = "کسترل";
inline constexpr std::string_view english_window_title = "Kestrel";

// The title for a Windows primary language id: Persian for 0x29, English for every other language
// (Dari, 0x8C, included). The sub-language never counts.
std::string window_title_for(std::uint16_t primary_language);

// The title for the user's interface language.
std::string default_window_title();

} // namespace velko::shell
