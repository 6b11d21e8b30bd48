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

// The download folder as a private folder, refused in the folder's own words.
Result<UniqueFd> open_download_folder(const std::filesystem::path& folder) {
    // Missing parents get the usual mode, as mkdir -p gives them; only the folder itself is private.
    auto dir = platform::create_private_dir(folder, 0777);
    if (dir) return std::move(*dir);
    switch (dir.error().kind) {
    case platform::PrivateDirFailure::Kind::SymbolicLink:
        return fail("update folder is a symbolic link");
    case platform::PrivateDirFailure::Kind::AnotherUsers:
        return fail("update folder belongs to another user");
    case platform::PrivateDirFailure::Kind::NotCreated:
    case platform::PrivateDirFailure::Kind::Failed:
        break;
    }
    return fail(std::move(dir.error().reason));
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

std::filesystem::path download_folder(const std::filesystem::path& temp_dir) {
    return temp_dir / "velko-update";
}

Result<std::filesystem::path> create_download_file(const std::filesystem::path& folder,
                                                   std::string_view name) {
    auto dir = open_download_folder(folder);
    if (!dir) return fail(std::move(dir.error()));
    std::string file_name(name);
    if (auto made = platform::write_file_at(dir->get(), file_name.c_str(), ""); !made)
        return fail(std::move(made.error()));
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
