#include "velko/commands/update_slot.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "velko/platform/os_error.hpp"
#include "velko/platform/unique_fd.hpp"

namespace velko::commands {

using platform::os_error_text;
using platform::UniqueFd;

namespace {

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Opens the download folder after making sure it is this user's own folder and no symbolic link.
Result<UniqueFd> open_private_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return fail(error.message());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));

    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        int open_error = errno;
        struct stat link {};
        if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return fail("update folder is a symbolic link");
        }
        return fail(os_error_text(open_error));
    }
    struct stat info {};
    if (::fstat(dir.get(), &info) != 0) return fail(os_error_text(errno));
    if (info.st_uid != ::geteuid()) return fail("update folder belongs to another user");
    return dir;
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
    if (auto written = write_all(file.get(), bytes); !written) return fail(std::move(written.error()));
    m_download->received += bytes.size();
    return *m_download;
}

Result<Download> UpdateSlot::current() const {
    std::lock_guard lock(m_mutex);
    if (!m_download) return fail("no download in progress");
    return *m_download;
}

std::filesystem::path download_folder(const std::filesystem::path& temp_dir) {
    return temp_dir / "velko-update";
}

Result<std::filesystem::path> create_download_file(const std::filesystem::path& folder,
                                                   std::string_view name) {
    auto dir = open_private_folder(folder);
    if (!dir) return fail(std::move(dir.error()));
    std::string file_name(name);
    UniqueFd file(
        ::openat(dir->get(), file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return fail(os_error_text(errno));
    return folder / file_name;
}

std::optional<std::uint64_t> download_file_size(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

Result<void> make_executable_by_owner(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return fail(os_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
    if (::fchmod(fd.get(), (info.st_mode & 07777) | S_IXUSR) != 0) return fail(os_error_text(errno));
    return {};
}

} // namespace velko::commands
