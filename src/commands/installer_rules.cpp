#include "velko/commands/installer_rules.hpp"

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
