#include "velko/commands/installer.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "velko/commands/installer_rules.hpp"
#include "velko/platform/base64.hpp"
#include "velko/platform/fatal.hpp"
#include "velko/platform/process.hpp"
#include "velko/platform/utf8.hpp"

namespace velko::commands {

Result<std::filesystem::path> begin_download(UpdateSlot& slot, std::string_view filename,
                                             std::optional<std::uint64_t> total,
                                             const std::filesystem::path& temp_dir) {
    auto name = clean_installer_name(filename);
    if (!name) return fail(std::move(name.error()));
    auto file = create_download_file(download_folder(temp_dir), *name);
    if (!file) return fail(std::move(file.error()));
    slot.start(*file, total.value_or(0));
    return file;
}

Result<Download> receive_chunk(UpdateSlot& slot, std::string_view data) {
    std::string bytes;
    if (!platform::decode_base64(data, platform::Base64Mode::lenient, bytes)) return fail("bad base64");
    return slot.append(bytes);
}

Result<std::filesystem::path> start_installer(const UpdateSlot& slot) {
    auto download = slot.current();
    if (!download) return fail(std::move(download.error()));
    // Checked and made executable through the open folder, so that what is started is what was
    // checked: the folder is this user's alone by now, and the entry is checked once more just before
    // the start, which goes by its path.
    auto opened = open_download(download->path);
    std::optional<std::uint64_t> size;
    if (opened) size = static_cast<std::uint64_t>(opened->info.st_size);
    auto complete = check_download_complete(size, download->total, download->received);
    if (!complete) return fail(std::move(complete.error()));

    // The file was written without any execute permission, so an AppImage could never start.
    if (installer_kind(download->path.filename().string()) == InstallerKind::AppImage) {
        if (auto made = make_executable_by_owner(*opened); !made) {
            return fail("Failed to start installer: " + made.error());
        }
    }
    if (!still_in_place(*opened)) return fail("incomplete download");
    auto started =
        platform::spawn_detached(platform::ProcessSpec{.argv = installer_start_arguments(download->path),
                                                       .stdout_mode = platform::Stdio::Discard,
                                                       .stderr_mode = platform::Stdio::Discard});
    if (!started) return fail("Failed to start installer: " + started.error());
    return std::move(download->path);
}

void exit_after_installer_started(std::function<void()> exit_application) {
    try {
        std::thread([exit_application = std::move(exit_application)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
            exit_application();
        }).detach();
    } catch (const std::system_error& error) {
        platform::fatal(std::string("failed to spawn thread: ") + error.what());
    }
}

std::string path_text(const std::filesystem::path& path) { return platform::to_valid_utf8(path.native()); }

} // namespace velko::commands
