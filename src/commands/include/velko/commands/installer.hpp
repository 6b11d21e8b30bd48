// The installer-file commands' work, apart from the framework: receiving the file and starting it.
//
// Thread-safe: the slot guards the download; the exit timer shares nothing with the commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velko/commands/update_slot.hpp"
#include "velko/platform/result.hpp"

namespace velko::commands {

// velko_update_begin: cleans the name, creates the empty file in the download folder of `temp_dir`
// and makes it the slot's download. The slot is changed only when everything else succeeded.
Result<std::filesystem::path> begin_download(UpdateSlot& slot, std::string_view filename,
                                             std::optional<std::uint64_t> total,
                                             const std::filesystem::path& temp_dir);

// velko_update_chunk: decodes the base64 text ("bad base64") and appends it to the download.
Result<Download> receive_chunk(UpdateSlot& slot, std::string_view data);

// velko_update_install: checks that the download is complete and starts it by its kind, without
// waiting for it. An AppImage is made executable by its owner first.
Result<std::filesystem::path> start_installer(const UpdateSlot& slot);

// Runs `exit_application` on a thread of its own 0.9 s from now, to let the page see the reply and
// the installer take over before the shell goes.
void exit_after_installer_started(std::function<void()> exit_application);

// A path as text for the page; a byte sequence that is not UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

} // namespace velko::commands
