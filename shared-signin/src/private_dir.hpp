// The sign-in directory may lie in a folder that other users can write (the shared temporary
// folder), so it is opened only as a real directory of this user, and its files are reached through
// that open directory, never through a path that a symbolic link could redirect.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "velko/platform/result.hpp"

namespace velko::signin::detail {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset();

private:
    int m_fd = -1;
};

// Creates the directory and every missing parent (each new one with mode 0700), then opens it. Fails
// when it is a symbolic link, not a directory, or another user's. The error names the path and the
// system's reason.
Result<UniqueFd> create_private_dir(const std::filesystem::path& dir);

// Opens an existing directory under the same checks, creating nothing.
Result<UniqueFd> open_private_dir(const std::filesystem::path& dir);

// Reads a regular file of the directory to its end without following a symbolic link and without
// blocking on a FIFO. Fails when it is absent, not a regular file or unreadable.
Result<std::string> read_file_at(int dir_fd, const char* name);

// Creates or truncates a regular file of the directory and writes the text whole, without following a
// symbolic link.
Result<void> write_file_at(int dir_fd, const char* name, std::string_view text);

// Writes the whole text to the descriptor, going on after short writes and interruptions.
bool write_all(int fd, std::string_view text);

std::string system_error_text(int error);

} // namespace velko::signin::detail
