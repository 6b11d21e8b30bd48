// The rules of the installer hand-over that need no file system: the file name, the progress and
// the completeness checks, and how each kind of installer is started. A chunk is the platform's
// lenient base64 (velko/platform/base64.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velko/platform/result.hpp"

namespace velko::commands {

enum class InstallerKind { Exe, Msi, AppImage, Deb };

inline constexpr std::size_t installer_name_limit = 128;

// The page's file name reduced to a safe single name: the part after the last "/" or "\", only
// [A-Za-z0-9._-] kept, dots trimmed at both ends. Fails with "bad installer name" when nothing or
// more than 128 characters are left, with "unsupported installer kind" for an unknown ending.
Result<std::string> clean_installer_name(std::string_view filename);

// The kind by the name's ending in ASCII lower case; none for any other ending.
std::optional<InstallerKind> installer_kind(std::string_view name);

// Received of total in percent, rounded half away from zero and capped at 100; -1 when total is 0.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);

// The checks before a downloaded file is started: its size on disk (none when it cannot be read)
// must be non-zero and equal what was received ("incomplete download"), and an announced total must
// equal it too ("size mismatch").
Result<void> check_download_complete(std::optional<std::uint64_t> size_on_disk, std::uint64_t total,
                                     std::uint64_t received);

// The argument vector that starts the downloaded file.
std::vector<std::string> installer_start_arguments(const std::filesystem::path& file);

} // namespace velko::commands
