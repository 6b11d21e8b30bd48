#include "private_dir.hpp"

#include "velko/platform/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velko::signin::detail {

using platform::os_error_text;

namespace {

std::string describe(const std::filesystem::path& dir, std::string_view reason) {
    return "sign-in directory " + dir.string() + ": " + std::string(reason);
}

Result<UniqueFd> open_checked(const std::filesystem::path& dir) {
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
            return fail(describe(dir, "is a symbolic link"));
        return fail(describe(dir, os_error_text(error)));
    }
    UniqueFd owned(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(describe(dir, os_error_text(errno)));
    if (info.st_uid != ::geteuid()) return fail(describe(dir, "belongs to another user"));
    return owned;
}

// Opens a file of the directory without following a symbolic link; O_NONBLOCK keeps a FIFO planted in
// its place from blocking the open. Anything but a regular file is refused.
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

} // namespace

Result<UniqueFd> create_private_dir(const std::filesystem::path& dir) {
    if (dir.empty()) return fail(describe(dir, "empty path"));
    std::filesystem::path prefix;
    for (const auto& part : dir) {
        prefix /= part;
        if (part == "/" || part.empty()) continue;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(describe(dir, "cannot create " + prefix.string() + ": " + os_error_text(errno)));
    }
    return open_checked(dir);
}

Result<UniqueFd> open_private_dir(const std::filesystem::path& dir) {
    if (dir.empty()) return fail(describe(dir, "empty path"));
    return open_checked(dir);
}

Result<std::string> read_file_at(int dir_fd, const char* name) {
    auto file = open_regular_file_at(dir_fd, name, O_RDONLY);
    if (!file) return fail(std::move(file).error());
    int fd = file->get();
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error_text(errno));
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Result<void> write_file_at(int dir_fd, const char* name, std::string_view text) {
    auto file = open_regular_file_at(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC);
    if (!file) return fail(std::move(file).error());
    if (!write_all(file->get(), text)) return fail(os_error_text(errno));
    return {};
}

} // namespace velko::signin::detail
