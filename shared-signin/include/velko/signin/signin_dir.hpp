// The sign-in directory that the vendor's desktop shells of one user share, its device lock and its
// sign-out marker. The directory rule, the file names and the file formats are shared with the other
// shells.
//
// Thread-safe: nothing here keeps state. The device lock excludes processes, not threads: a second
// acquisition in the same process waits for the first one's file like any other.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velko/platform/result.hpp"
#include "velko/platform/unique_fd.hpp"

namespace velko::signin {

inline constexpr std::string_view lock_file_name = "device.lock";
inline constexpr std::string_view marker_file_name = "signed-out-at";

// A lock file whose last write lies more than this far back by the system clock is stale.
inline constexpr std::chrono::seconds lock_stale_age{20};
// The pause between two attempts to take the lock.
inline constexpr std::chrono::milliseconds lock_retry_pause{40};

// "velko-signin-" and eight lower-case hex digits: the low 32 bits of the 64-bit FNV-1a hash of the
// HOME value's bytes, or of no bytes when HOME is unset or not valid UTF-8.
std::string signin_dir_name(std::optional<std::string_view> home);

// $VELKO_SIGNIN_DIR when set and not empty, unchanged; else $XDG_RUNTIME_DIR joined with
// signin_dir_name($HOME); else the temporary folder joined with it. Touches no file.
std::filesystem::path signin_dir();

struct LockFailure {
    enum class Kind { TimedOut, Failed };
    Kind kind;
    // For Failed: the file-system failure, naming the path (never shown to the user).
    std::string error;
};

// A held device lock: the lock file exists and was created by this value, which keeps it open so
// that the file stays the one it created (an inode is not reused while it is open). It releases
// itself when it goes out of use. Move-only.
class DeviceLock {
public:
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock();

    // The sign-in directory joined with "device.lock".
    const std::filesystem::path& path() const { return m_path; }
    bool armed() const { return m_armed; }

private:
    friend Result<DeviceLock, LockFailure> acquire_device_lock(const std::filesystem::path&,
                                                               std::chrono::milliseconds);
    friend void release_device_lock(DeviceLock&);
    DeviceLock(std::filesystem::path dir, platform::UniqueFd file, std::string content)
        : m_dir(std::move(dir)), m_path(m_dir / lock_file_name), m_file(std::move(file)),
          m_content(std::move(content)), m_armed(true) {}

    std::filesystem::path m_dir;
    std::filesystem::path m_path;
    platform::UniqueFd m_file;
    // What this holder left in the file: its process id line, or nothing when that write failed.
    std::string m_content;
    bool m_armed = false;
};

// Creates the directory (mode 0700; refused when it is a symbolic link or another user's), then tries
// to create the lock file with create-new semantics until it succeeds or `wait` has passed, pausing
// 40 ms between attempts. A stale lock file is removed and the attempt repeated at once; a stale file
// that cannot be removed ends the call as failed. A wait of 0 makes one attempt.
//
// Of the acquirers that find the same file stale, only one removes it: the removal is made under an
// exclusive flock(2) of the directory, after the file's age has been read again under it, so that a
// file another acquirer has just created (and which is therefore fresh) is never removed.
Result<DeviceLock, LockFailure> acquire_device_lock(const std::filesystem::path& dir,
                                                    std::chrono::milliseconds wait);

// Removes the lock file when the lock is armed and the file is still the one this holder created and
// holds what it wrote (a holder that kept the lock past the stale age may find another acquirer's file
// there, also one of its own process), then disarms. The check and the removal are made under the
// directory's flock, as a takeover is. Failures are ignored; releasing a released lock does nothing.
void release_device_lock(DeviceLock& lock);

// The sign-out marker's value: the file's text, trimmed of Unicode white space, as a signed decimal
// 64-bit integer with an optional sign. 0 for every failure (no file, unreadable, not UTF-8, empty,
// another character, out of range).
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// The marker rule on a text, for the reader above.
std::int64_t parse_signed_out_at(std::string_view text);

} // namespace velko::signin
