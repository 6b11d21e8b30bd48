#include "velko/shell/installer_language.hpp"

#include <cstdint>

#include "velko/platform/process.hpp"
#include "velko/platform/utf8.hpp"

namespace velko::shell {

namespace {

std::optional<std::uint32_t> parse_u32(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::vector<std::string> installer_language_candidates(const InstallerLanguageSource& source) {
    std::vector<std::string> candidates;
    if (source.publisher) candidates.push_back(*source.publisher);
    if (auto first = source.identifier.find('.'); first != std::string::npos) {
        auto second = source.identifier.find('.', first + 1);
        candidates.push_back(source.identifier.substr(
            first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
    }
    return candidates;
}

std::optional<std::optional<std::string>> language_of_reg_output(std::string_view output) {
    // The last piece between white space, found on code points so that a multi-byte space counts;
    // invalid bytes are U+FFFD, which is no digit and so never makes a number.
    std::size_t piece_begin = 0, piece_end = 0;
    for (std::size_t pos = 0; pos < output.size();) {
        std::size_t start = pos;
        char32_t c = velko::platform::next_code_point(output, pos);
        if (velko::platform::is_unicode_white_space(c)) continue;
        if (piece_end != start) piece_begin = start;
        piece_end = pos;
    }
    if (piece_end == 0) return std::nullopt;
    auto number = parse_u32(output.substr(piece_begin, piece_end - piece_begin));
    if (!number) return std::nullopt;
    switch (*number & 0x3FF) {
    case 0x29:
        return std::optional<std::string>("fa");
    case 0x09:
        return std::optional<std::string>("en");
    case 0x01:
        return std::optional<std::string>("ar");
    default:
        return std::optional<std::string>();
    }
}

std::optional<std::string> installer_language(const InstallerLanguageSource& source) {
    std::string product = source.product_name.value_or("");
    for (const std::string& candidate : installer_language_candidates(source)) {
        velko::platform::ProcessSpec child;
        child.argv = {"reg", "query", "HKCU\\Software\\" + candidate + "\\" + product, "/v",
                      "Installer Language"};
        child.stdin_mode = velko::platform::Stdio::Capture;
        child.stdout_mode = velko::platform::Stdio::Capture;
        child.stderr_mode = velko::platform::Stdio::Capture;
        auto outcome = velko::platform::run_and_wait(child);
        if (!outcome) continue;
        if (auto language = language_of_reg_output(outcome->stdout_text)) return *language;
    }
    return std::nullopt;
}

} // namespace velko::shell
