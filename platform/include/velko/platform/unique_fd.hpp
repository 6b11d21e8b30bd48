// A file descriptor with one owner, closed when the owner goes, and whole writes to a descriptor.
//
// Thread rules: a UniqueFd belongs to one thread at a time, like any other object; write_all may be
// called from any thread.
#pragma once

#include <string_view>
#include <unistd.h>
#include <utility>

#include "velko/platform/result.hpp"

namespace velko::platform {

class UniqueFd {
public:
    UniqueFd() = default;
    // Takes over `fd`; a negative value is no descriptor.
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
    // Closes the descriptor now. An error of close(2) is not reported: the descriptor is gone
    // either way, and retrying could close one that another thread has opened meanwhile.
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// Writes the whole text, going on after short writes and interruptions, with one write(2) where the
// descriptor takes it all (lines that several threads write to one stream then stay whole). The
// error is the system's text.
Result<void> write_all(int fd, std::string_view text);

} // namespace velko::platform
