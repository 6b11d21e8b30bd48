// The user's interface language in the form the shell's rules are written for: a Windows primary
// language identifier (the low 10 bits of a LANGID), taken from the POSIX locale variables.
#pragma once

#include <cstdint>
#include <string_view>

namespace velko::platform {

inline constexpr std::uint16_t lang_neutral = 0x00;
inline constexpr std::uint16_t lang_english = 0x09;
inline constexpr std::uint16_t lang_persian = 0x29;

// The primary language id of a locale name such as "fa_IR.UTF-8", "fa-IR", "prs" or "C".
// "C" and "POSIX" are English, as an unset locale is; an unknown language is neutral.
std::uint16_t primary_language_of_locale(std::string_view locale);

// The first non-empty of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES, LANG, mapped by
// primary_language_of_locale; English when none is set.
std::uint16_t user_ui_primary_language();

} // namespace velko::platform
