#include "velko/signin/signin_dir.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

bool is_stale(const struct stat& info) { return age_of(info) > lock_stale_age; }

// An exclusive flock(2) of the opened sign-in directory while it lives. It serialises the takeover of a
// stale file and the release between the processes (and threads) that hold the directory open; the
// kernel drops it with a holder that dies.
class DirGuard {
public:
    explicit DirGuard(int dir_fd) : m_fd(dir_fd) {
        int result;
        do {
            result = ::flock(m_fd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        m_error = result == 0 ? 0 : errno;
    }
    DirGuard(const DirGuard&) = delete;
    DirGuard& operator=(const DirGuard&) = delete;
    ~DirGuard() {
        if (m_error == 0) ::flock(m_fd, LOCK_UN);
    }
    // 0 when held, else the system's error.
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : m_dir(std::move(other.m_dir)), m_path(std::move(other.m_path)), m_file(std::move(other.m_file)),
      m_content(std::move(other.m_content)), m_armed(std::exchange(other.m_armed, false)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        release_device_lock(*this);
        m_dir = std::move(other.m_dir);
        m_path = std::move(other.m_path);
        m_file = std::move(other.m_file);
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
            return DeviceLock(dir, std::move(file), std::move(content));
        }
        int error = errno;
        if (error == EINTR) continue;
        if (error != EEXIST) return failed(lock_path + ": " + platform::os_error_text(error));

        struct stat info {};
        if (::fstatat(dir_fd->get(), k_lock_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            is_stale(info)) {
            // Its holder is gone or has outlived the lock: take it over without pausing. Another
            // acquirer may have seen the same stale file and replaced it since; only the one that
            // still finds it stale under the guard removes it.
            DirGuard guard(dir_fd->get());
            if (guard.error() != 0)
                return failed(lock_path + ": cannot lock the sign-in directory: " +
                              platform::os_error_text(guard.error()));
            if (::fstatat(dir_fd->get(), k_lock_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                is_stale(info) && ::unlinkat(dir_fd->get(), k_lock_name.c_str(), 0) != 0 && errno != ENOENT)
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
    platform::UniqueFd file = std::move(lock.m_file);
    auto dir_fd = detail::open_signin_dir(lock.m_dir);
    if (!dir_fd) return;
    // Under the guard no takeover can remove this holder's file and put another in its place between
    // the check and the removal.
    DirGuard guard(dir_fd->get());
    struct stat created {};
    struct stat named {};
    if (::fstat(file.get(), &created) != 0 ||
        ::fstatat(dir_fd->get(), k_lock_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(created, named))
        return; // taken over after this holder kept it past the stale age: the new holder's file stays
    auto content = platform::read_file_at(dir_fd->get(), k_lock_name.c_str());
    if (!content || *content != lock.m_content) return;
    ::unlinkat(dir_fd->get(), k_lock_name.c_str(), 0);
}

} // namespace velko::signin
