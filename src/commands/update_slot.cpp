#include "velko/commands/update_slot.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "velko/platform/os_error.hpp"
#include "velko/platform/private_dir.hpp"
#include "velko/platform/unique_fd.hpp"

namespace velko::commands {

using platform::os_error_text;
using platform::UniqueFd;

namespace {

Result<UniqueFd> folder_refusal(platform::PrivateDirFailure failure) {
    switch (failure.kind) {
    case platform::PrivateDirFailure::Kind::SymbolicLink:
        return fail("update folder is a symbolic link");
    case platform::PrivateDirFailure::Kind::AnotherUsers:
        return fail("update folder belongs to another user");
    case platform::PrivateDirFailure::Kind::NotCreated:
    case platform::PrivateDirFailure::Kind::Failed:
        break;
    }
    return fail(std::move(failure.reason));
}

// The download folder as a private folder, refused in the folder's own words. One of ours that
// lets others in is closed to them before anything is written to it or started from it.
Result<UniqueFd> private_download_folder(Result<UniqueFd, platform::PrivateDirFailure> opened) {
    if (!opened) return folder_refusal(std::move(opened.error()));
    if (auto tightened = platform::make_private(opened->get()); !tightened)
        return fail(std::move(tightened.error()));
    return std::move(*opened);
}

// Creates or empties the file. A file of that name that another user put there while the folder let
// them in is replaced, not reused: they could still hold it open for writing.
Result<void> create_own_file(int dir_fd, const char* name) {
    auto file = platform::open_regular_file_at(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC);
    if (!file) return fail(std::move(file.error()));
    struct stat info {};
    if (::fstat(file->get(), &info) != 0) return fail(os_error_text(errno));
    if (info.st_uid == ::geteuid()) return {};
    if (::unlinkat(dir_fd, name, 0) != 0) return fail(os_error_text(errno));
    auto fresh = platform::open_regular_file_at(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL);
    if (!fresh) return fail(std::move(fresh.error()));
    return {};
}

} // namespace

void UpdateSlot::start(std::filesystem::path path, std::uint64_t total) {
    std::lock_guard lock(m_mutex);
    m_download = Download{std::move(path), total, 0};
}

Result<Download> UpdateSlot::append(std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    if (!m_download) return fail("no download in progress");
    UniqueFd file(::open(m_download->path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return fail(os_error_text(errno));
    if (auto written = platform::write_all(file.get(), bytes); !written)
        return fail(std::move(written.error()));
    m_download->received += bytes.size();
    return *m_download;
}

Result<Download> UpdateSlot::current() const {
    std::lock_guard lock(m_mutex);
    if (!m_download) return fail("no download in progress");
    return *m_download;
}

void register_update_slot(framework::AppHandle app) { app.manage(UpdateSlot{}); }

std::filesystem::path download_folder(const std::filesystem::path& temp_dir) {
    return temp_dir / "velko-update";
}

Result<std::filesystem::path> create_download_file(const std::filesystem::path& folder,
                                                   std::string_view name) {
    // Missing levels of the temporary folder are made private too: the user's own temporary folder
    // is one of them when it does not exist yet.
    auto dir = private_download_folder(platform::create_private_dir(folder, 0700));
    if (!dir) return fail(std::move(dir.error()));
    std::string file_name(name);
    if (auto made = create_own_file(dir->get(), file_name.c_str()); !made)
        return fail(std::move(made.error()));
    return folder / file_name;
}

Result<OpenedDownload> open_download(const std::filesystem::path& file) {
    auto dir = private_download_folder(platform::open_private_dir(file.parent_path()));
    if (!dir) return fail(std::move(dir.error()));
    OpenedDownload opened{std::move(*dir), {}, file.filename().string(), {}};
    auto fd = platform::open_regular_file_at(opened.folder.get(), opened.name.c_str(), O_RDONLY);
    if (!fd) return fail(std::move(fd.error()));
    opened.file = std::move(*fd);
    if (::fstat(opened.file.get(), &opened.info) != 0) return fail(os_error_text(errno));
    if (opened.info.st_uid != ::geteuid()) return fail("the download belongs to another user");
    return opened;
}

Result<void> make_executable_by_owner(const OpenedDownload& download) {
    if (::fchmod(download.file.get(), (download.info.st_mode & 07777) | S_IXUSR) != 0)
        return fail(os_error_text(errno));
    return {};
}

bool still_in_place(const OpenedDownload& download) {
    struct stat now {};
    return ::fstatat(download.folder.get(), download.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           now.st_dev == download.info.st_dev && now.st_ino == download.info.st_ino;
}

} // namespace velko::commands
