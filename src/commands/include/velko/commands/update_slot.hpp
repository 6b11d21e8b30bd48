// The installer download that the page is sending: at most one per application, kept as the
// framework's managed state and shared by the three installer-file commands.
//
// Thread-safe: every member may be called from any thread; appends never interleave.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "velko/framework/handles.hpp"
#include "velko/platform/result.hpp"
#include "velko/platform/unique_fd.hpp"

namespace velko::commands {

struct Download {
    std::filesystem::path path;
    std::uint64_t total = 0; // 0 when the page announced no size
    std::uint64_t received = 0;
};

class UpdateSlot {
public:
    UpdateSlot() = default;
    // For handing a new slot to the framework's managed state; not for a slot in use.
    UpdateSlot(UpdateSlot&& other) noexcept : m_download(std::move(other.m_download)) {}
    UpdateSlot& operator=(UpdateSlot&&) = delete;

    // Starts a new download, replacing any earlier one (whose file stays where it is).
    void start(std::filesystem::path path, std::uint64_t total);

    // Appends decoded bytes to the active download's file, which must still exist. Gives the download
    // with the new count. Fails with "no download in progress" or the system's text; after a failed
    // write `received` stays as it was, whatever part of the bytes reached the file.
    Result<Download> append(std::string_view bytes);

    // A copy of the active download; fails with "no download in progress".
    Result<Download> current() const;

private:
    mutable std::mutex m_mutex;
    std::optional<Download> m_download;
};

// Registers an empty slot as the application's managed state; a slot that is already managed stays.
// The set-up hook's first step, so that the installer-file commands find it from the first page call
// on. Main thread.
void register_update_slot(framework::AppHandle app);

// The folder in the temporary folder that downloads are written to.
std::filesystem::path download_folder(const std::filesystem::path& temp_dir);

// Creates the download folder (mode 0700, with any missing parents, which are made 0700 too) and
// in it an empty file of that name, emptying an earlier one. One that is a symbolic link or another
// user's is refused, and one of ours that lets others in is made 0700 first. The file is opened
// without following a symbolic link (anything but a regular file in its place is refused); one that
// belongs to another user is replaced by a new one. Gives the file's path.
Result<std::filesystem::path> create_download_file(const std::filesystem::path& folder,
                                                   std::string_view name);

// A download opened for its checks and its start: its folder under the rules above, the file through
// the open folder, read-only, without following a symbolic link.
struct OpenedDownload {
    platform::UniqueFd folder;
    platform::UniqueFd file;
    std::string name;
    struct stat info; // of the open file
};

// Fails with the system's text, or when the file is no regular file or another user's.
Result<OpenedDownload> open_download(const std::filesystem::path& file);

// Adds the owner's execute permission to the open file, so that a downloaded program can be started.
Result<void> make_executable_by_owner(const OpenedDownload& download);

// Whether the folder's entry is still the file that was opened, for a start that goes by its path.
bool still_in_place(const OpenedDownload& download);

} // namespace velko::commands
