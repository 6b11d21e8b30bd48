// The operating system's text for an errno value, as every layer reports a failed system call.
//
// Thread-safe, unlike strerror(3), which may share one buffer between threads.
#pragma once

#include <string>

namespace velko::platform {

// "No such file or directory" for ENOENT; "Unknown error <n>" for a number the system has no text for.
std::string os_error_text(int error);

} // namespace velko::platform
