#include "velko/platform/unique_fd.hpp"

#include <cerrno>

#include "velko/platform/os_error.hpp"

namespace velko::platform {

Result<void> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error_text(errno));
        // Nothing written for a non-empty text would repeat forever.
        if (n == 0) return fail(os_error_text(EIO));
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace velko::platform
