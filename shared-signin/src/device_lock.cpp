#include "velko/signin/signin_dir.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "velko/platform/clock.hpp"
#include "velko/platform/environment.hpp"
#include "velko/platform/os_error.hpp"
#include "velko/platform/private_dir.hpp"

#include "signin_dir_access.hpp"

namespace velko::signin {

namespace {

const std::string k_lock_name(lock_file_name);

// The age of the file's last write by the system clock; negative for a time in the future.
std::chrono::nanoseconds age_of(const struct stat& info) {
    auto written = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return std::chrono::system_clock::now().time_since_epoch() - written;
}

} // namespace

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : m_dir(std::move(other.m_dir)), m_path(std::move(other.m_path)), m_content(std::move(other.m_content)),
      m_armed(std::exchange(other.m_armed, false)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        release_device_lock(*this);
        m_dir = std::move(other.m_dir);
        m_path = std::move(other.m_path);
        m_content = std::move(other.m_content);
        m_armed = std::exchange(other.m_armed, false);
    }
    return *this;
}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

Result<DeviceLock, LockFailure> acquire_device_lock(const std::filesystem::path& dir,
                                                    std::chrono::milliseconds wait) {
    auto failed = [](std::string error) {
        return Unexpected(LockFailure{LockFailure::Kind::Failed, std::move(error)});
    };
    auto dir_fd = detail::create_signin_dir(dir);
    if (!dir_fd) return failed(dir_fd.error());
    auto lock_path = (dir / lock_file_name).string();
    auto start = platform::MonotonicClock::now();
    for (;;) {
        int fd = ::openat(dir_fd->get(), k_lock_name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            platform::UniqueFd file(fd);
            std::string content = std::to_string(platform::process_id()) + "\n";
            // The lock is the file's existence; a process id that cannot be written only costs the
            // release its check, which then expects an empty file.
            if (!platform::write_all(fd, content)) content.clear();
            return DeviceLock(dir, std::move(content));
        }
        int error = errno;
        if (error == EINTR) continue;
        if (error != EEXIST) return failed(lock_path + ": " + platform::os_error_text(error));

        struct stat info {};
        if (::fstatat(dir_fd->get(), k_lock_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            age_of(info) > lock_stale_age) {
            // Its holder is gone or has outlived the lock: take it over without pausing.
            if (::unlinkat(dir_fd->get(), k_lock_name.c_str(), 0) != 0 && errno != ENOENT)
                return failed(lock_path +
                              ": cannot remove the stale lock file: " + platform::os_error_text(errno));
            continue;
        }
        if (platform::MonotonicClock::now() - start >= wait)
            return Unexpected(LockFailure{LockFailure::Kind::TimedOut, {}});
        std::this_thread::sleep_for(lock_retry_pause);
    }
}

void release_device_lock(DeviceLock& lock) {
    if (!lock.m_armed) return;
    lock.m_armed = false;
    auto dir_fd = detail::open_signin_dir(lock.m_dir);
    if (!dir_fd) return;
    auto content = platform::read_file_at(dir_fd->get(), k_lock_name.c_str());
    // Another process may have taken the lock over after this holder kept it past the stale age; its
    // file stays. (Between this check and the removal a takeover is possible only for a lock that is
    // stale already.)
    if (!content || *content != lock.m_content) return;
    ::unlinkat(dir_fd->get(), k_lock_name.c_str(), 0);
}

} // namespace velko::signin
