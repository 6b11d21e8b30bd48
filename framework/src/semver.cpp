/*
 * Reads version text into three numbers, a pre-release and build metadata, and writes them back as
 * text. Parsing cuts the text from the back: build metadata goes first, then the pre-release, and
 * what is left must be exactly three numbers. Each part is checked as it is cut, and the first bad
 * one ends the parse with an error that quotes the whole input.
 */
#include <charconv>

#include "velko/framework/context.hpp"

namespace velko::framework {

namespace {

Result<std::uint64_t> parse_number(std::string_view digits, std::string_view whole) {
    if (digits.empty()) return fail("version with an empty number: " + std::string(whole));
    if (digits.size() > 1 && digits[0] == '0')
        return fail("version with a leading zero: " + std::string(whole));
    std::uint64_t value = 0;
    // from_chars stops at the first character that is no digit and takes no sign here, so 1x
    // leaves end short of the last character; a number past 64 bits sets ec.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return fail("version with an invalid number: " + std::string(whole));
    return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric pre-release ones without leading zeros.
bool identifiers_ok(std::string_view text, bool numeric_rule) {
    if (text.empty()) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (part.empty()) return false;
        bool all_digits = true;
        for (char c : part) {
            bool alnum =
                (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!alnum) return false;
            if (c < '0' || c > '9') all_digits = false;
        }
        // Pre-release 01 is refused, while 0 and 0a pass, as does 01 in build metadata.
        if (numeric_rule && all_digits && part.size() > 1 && part[0] == '0') return false;
        // After a trailing dot the loop goes round once more and refuses the empty part.
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

} // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    SemVer out;
    std::string_view core = text;
    // The plus is sought before the dash because build metadata may hold dashes: 1.0.0+a-b has no
    // pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        out.build = std::string(core.substr(plus + 1));
        if (!identifiers_ok(out.build, false))
            return fail("version with invalid build metadata: " + std::string(text));
        core = core.substr(0, plus);
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        out.pre_release = std::string(core.substr(dash + 1));
        if (!identifiers_ok(out.pre_release, true))
            return fail("version with an invalid pre-release: " + std::string(text));
        core = core.substr(0, dash);
    }
    std::uint64_t* fields[] = {&out.major, &out.minor, &out.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return fail("version is not three dot-separated numbers: " + std::string(text));
        auto number = parse_number(core.substr(0, dot), text);
        if (!number) return fail(number.error());
        *fields[i] = *number;
        core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
    }
    return out;
}

std::string SemVer::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) out += "-" + pre_release;
    if (!build.empty()) out += "+" + build;
    return out;
}

} // namespace velko::framework
