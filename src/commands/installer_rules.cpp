#include "velko/commands/installer_rules.hpp"

#include <array>
#include <cmath>

namespace velko::commands {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_lower(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size()) return false;
    std::string_view tail = name.substr(name.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i) {
        if (ascii_lower(tail[i]) != ending[i]) return false;
    }
    return true;
}

bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

constexpr std::int8_t skip = -1;
constexpr std::int8_t bad = -2;

constexpr std::array<std::int8_t, 256> base64_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table)
        entry = bad;
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = static_cast<std::int8_t>(i);
        table['a' + i] = static_cast<std::int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        table['0' + i] = static_cast<std::int8_t>(52 + i);
    table['+'] = 62;
    table['/'] = 63;
    for (unsigned char c : {' ', '\t', '\n', '\r'})
        table[c] = skip;
    return table;
}

constexpr auto base64_values = base64_table();

} // namespace

Result<std::string> clean_installer_name(std::string_view filename) {
    std::size_t slash = filename.find_last_of("/\\");
    if (slash != std::string_view::npos) filename.remove_prefix(slash + 1);
    std::string name;
    for (char c : filename) {
        if (is_name_char(c)) name.push_back(c);
    }
    std::size_t first = name.find_first_not_of('.');
    if (first == std::string::npos) return fail("bad installer name");
    name = name.substr(first, name.find_last_not_of('.') - first + 1);
    if (name.size() > installer_name_limit) return fail("bad installer name");
    if (!installer_kind(name)) return fail("unsupported installer kind");
    return name;
}

std::optional<InstallerKind> installer_kind(std::string_view name) {
    if (ends_with_lower(name, ".exe")) return InstallerKind::Exe;
    if (ends_with_lower(name, ".msi")) return InstallerKind::Msi;
    if (ends_with_lower(name, ".appimage")) return InstallerKind::AppImage;
    if (ends_with_lower(name, ".deb")) return InstallerKind::Deb;
    return std::nullopt;
}

bool decode_base64_lenient(std::string_view text, std::string& out) {
    const std::size_t kept = out.size();
    out.resize(kept + text.size() / 4 * 3 + 3);
    char* write = out.data() + kept;
    const auto* read = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = read + text.size();
    std::uint32_t bits = 0;
    int held = 0;
    while (read < end) {
        // Whole groups of four symbols, the bulk of any chunk, three bytes at a time. Any group with a
        // blank, a "=" or a bad byte in it falls through to the symbol-by-symbol rule below.
        if (held == 0) {
            while (end - read >= 4) {
                std::int8_t a = base64_values[read[0]], b = base64_values[read[1]],
                            c = base64_values[read[2]], d = base64_values[read[3]];
                if ((a | b | c | d) < 0) break;
                std::uint32_t group = static_cast<std::uint32_t>(a) << 18 |
                                      static_cast<std::uint32_t>(b) << 12 |
                                      static_cast<std::uint32_t>(c) << 6 | static_cast<std::uint32_t>(d);
                write[0] = static_cast<char>(group >> 16);
                write[1] = static_cast<char>(group >> 8);
                write[2] = static_cast<char>(group);
                write += 3;
                read += 4;
            }
            if (read == end) break;
        }
        unsigned char symbol = *read++;
        if (symbol == '=') break;
        std::int8_t value = base64_values[symbol];
        if (value == skip) continue;
        if (value == bad) {
            out.resize(kept);
            return false;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            *write++ = static_cast<char>((bits >> held) & 0xFF);
        }
    }
    out.resize(static_cast<std::size_t>(write - out.data()));
    return true;
}

std::int32_t progress_percent(std::uint64_t received, std::uint64_t total) {
    if (total == 0) return -1;
    double percent = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    return percent >= 100.0 ? 100 : static_cast<std::int32_t>(percent);
}

Result<void> check_download_complete(std::optional<std::uint64_t> size_on_disk, std::uint64_t total,
                                     std::uint64_t received) {
    if (!size_on_disk || *size_on_disk == 0 || *size_on_disk != received) return fail("incomplete download");
    if (total != 0 && total != received) return fail("size mismatch");
    return {};
}

std::vector<std::string> installer_start_arguments(const std::filesystem::path& file) {
    std::string path = file.string();
    switch (installer_kind(file.filename().string()).value_or(InstallerKind::Deb)) {
    case InstallerKind::Exe:
    case InstallerKind::Msi:
        // The empty argument is the window title that `start` takes when its first argument is quoted.
        return {"cmd", "/C", "start", "", path, "/S", "/UPDATE", "/R"};
    case InstallerKind::AppImage:
        return {path};
    case InstallerKind::Deb:
        break;
    }
    return {"xdg-open", path};
}

} // namespace velko::commands
