/*
 * Picks the directory the desktop shells share for sign-in state and reads the sign-out marker
 * kept there. signin_dir takes the path from the environment, with signin_dir_name supplying a
 * last component derived from the home path. read_signed_out_at goes through
 * detail::open_signin_dir, so reading creates nothing, and passes the marker's text to
 * parse_signed_out_at. A marker that cannot be opened, read or parsed yields 0.
 */
#include "velko/signin/signin_dir.hpp"

#include <charconv>
#include <cstdio>

#include "velko/platform/environment.hpp"
#include "velko/platform/private_dir.hpp"
#include "velko/platform/utf8.hpp"

#include "signin_dir_access.hpp"

namespace velko::signin {

std::string signin_dir_name(std::optional<std::string_view> home) {
    // 64-bit FNV-1a, of which the low 32 bits become eight hex digits. A home that is absent,
    // empty or not UTF-8 leaves the start value, so the name ends in 84222325.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    if (home && platform::is_valid_utf8(*home)) {
        for (unsigned char byte : *home) {
            hash ^= byte;
            hash *= 0x100000001b3ULL;
        }
    }
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash & 0xffffffffU));
    return std::string("velko-signin-") + digits;
}

std::filesystem::path signin_dir() {
    if (auto dir = platform::env_var("VELKO_SIGNIN_DIR"); dir && !dir->empty()) return *dir;
    auto home = platform::env_var("HOME");
    std::string name = signin_dir_name(home ? std::optional<std::string_view>(*home) : std::nullopt);
    if (auto runtime = platform::env_var("XDG_RUNTIME_DIR"); runtime && !runtime->empty())
        return std::filesystem::path(*runtime) / name;
    return platform::temp_dir() / name;
}

std::int64_t parse_signed_out_at(std::string_view text) {
    if (!platform::is_valid_utf8(text)) return 0;
    std::string_view number = platform::trim_unicode_white_space(text);
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts no plus; a second sign fails the
    // digit check below.
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    if (number.empty()) return 0;
    for (char c : number) {
        if (c < '0' || c > '9') return 0;
    }
    // Parse with the sign attached so that the most negative value fits.
    std::string signed_digits = (negative ? "-" : "") + std::string(number);
    std::int64_t value = 0;
    auto [end, error] =
        std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
    // Digits beyond the 64-bit range, such as 9223372036854775808, end here as 0.
    if (error != std::errc() || end != signed_digits.data() + signed_digits.size()) return 0;
    return value;
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
    auto dir_fd = detail::open_signin_dir(dir);
    if (!dir_fd) return 0;
    auto text = platform::read_file_at(dir_fd->get(), std::string(marker_file_name).c_str());
    if (!text) return 0;
    return parse_signed_out_at(*text);
}

} // namespace velko::signin
