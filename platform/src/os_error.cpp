#include "velko/platform/os_error.hpp"

#include <cstring>

namespace velko::platform {

std::string os_error_text(int error) {
    char buffer[256];
    // The GNU strerror_r: it gives either its own constant text or the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

} // namespace velko::platform
