// The boot language: the language the installer recorded in the registry, read through `reg`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velko::shell {

// What the lookup reads of the application's configuration.
struct InstallerLanguageSource {
    std::optional<std::string> publisher;
    std::string identifier;
    std::optional<std::string> product_name;
};

// The company keys to try, in order: the publisher when set, then the identifier's second
// dot-separated piece when the identifier has a dot (that piece may be empty).
std::vector<std::string> installer_language_candidates(const InstallerLanguageSource& source);

// The language of one `reg query` output: the last white-space separated piece read as an unsigned
// 32-bit decimal number ("+" allowed), then its primary language. The outer optional is empty when
// the output holds no such number (try the next candidate); the inner one is empty for a language
// other than Persian, English and Arabic (stop there).
std::optional<std::optional<std::string>> language_of_reg_output(std::string_view output);

// Runs `reg query "HKCU\Software\<candidate>\<product>" /v "Installer Language"` for each candidate
// until one prints a number, waiting for each child without a time-out. Gives "fa", "en", "ar" or
// none. Blocks the calling thread for as long as the children run.
std::optional<std::string> installer_language(const InstallerLanguageSource& source);

} // namespace velko::shell
