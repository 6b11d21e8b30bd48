#include "velko/platform/private_dir.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "velko/platform/os_error.hpp"

namespace velko::platform {

namespace {

Unexpected<PrivateDirFailure> refusal(PrivateDirFailure::Kind kind, std::string reason = {},
                                      std::filesystem::path path = {}) {
    return Unexpected(PrivateDirFailure{kind, std::move(path), std::move(reason)});
}

} // namespace

// O_NONBLOCK keeps a FIFO planted in the file's place from blocking the open.
Result<UniqueFd> open_regular_file_at(int dir_fd, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(dir_fd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(os_error_text(errno));
    UniqueFd owned(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    return owned;
}

Result<void> make_private(int dir_fd) {
    struct stat info {};
    if (::fstat(dir_fd, &info) != 0) return fail(os_error_text(errno));
    if ((info.st_mode & 077) != 0 && ::fchmod(dir_fd, info.st_mode & 07700) != 0)
        return fail(os_error_text(errno));
    return {};
}

Result<UniqueFd, PrivateDirFailure> open_private_dir(const std::filesystem::path& dir) {
    using Kind = PrivateDirFailure::Kind;
    int fd;
    do {
        fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int error = errno;
        // O_NOFOLLOW reports a symbolic link in the last component as ELOOP (or ENOTDIR with
        // O_DIRECTORY on some systems); name it plainly.
        struct stat link_info {};
        if ((error == ELOOP || error == ENOTDIR) && ::lstat(dir.c_str(), &link_info) == 0 &&
            S_ISLNK(link_info.st_mode))
            return refusal(Kind::SymbolicLink);
        return refusal(Kind::Failed, os_error_text(error));
    }
    UniqueFd owned(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return refusal(Kind::Failed, os_error_text(errno));
    if (info.st_uid != ::geteuid()) return refusal(Kind::AnotherUsers);
    return owned;
}

Result<UniqueFd, PrivateDirFailure> create_private_dir(const std::filesystem::path& dir, mode_t parent_mode) {
    std::vector<std::filesystem::path> levels;
    std::filesystem::path prefix;
    for (const auto& part : dir) {
        prefix /= part;
        if (part == "/" || part.empty()) continue;
        levels.push_back(prefix);
    }
    for (std::size_t i = 0; i < levels.size(); ++i) {
        mode_t mode = i + 1 == levels.size() ? 0700 : parent_mode;
        if (::mkdir(levels[i].c_str(), mode) != 0 && errno != EEXIST)
            return refusal(PrivateDirFailure::Kind::NotCreated, os_error_text(errno), levels[i]);
    }
    return open_private_dir(dir);
}

Result<std::string> read_file_at(int dir_fd, const char* name) {
    auto file = open_regular_file_at(dir_fd, name, O_RDONLY);
    if (!file) return fail(std::move(file).error());
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(file->get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error_text(errno));
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

Result<void> write_file_at(int dir_fd, const char* name, std::string_view text) {
    auto file = open_regular_file_at(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC);
    if (!file) return fail(std::move(file).error());
    return write_all(file->get(), text);
}

} // namespace velko::platform
