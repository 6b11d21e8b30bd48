#include "velko/platform/fatal.hpp"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace velko::platform {

void fatal(std::string_view message) {
    // One write(2), so that the line is not interleaved with other threads' output and nothing
    // buffered in stdio is needed.
    std::string line(message);
    line.push_back('\n');
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n <= 0) break;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    std::abort();
}

} // namespace velko::platform
