// Dating a lock file back, to make it stale or keep it fresh.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace velko::signin {

// Sets the file's last write `age` back (negative: into the future).
inline void age_file(const std::filesystem::path& path, std::chrono::seconds age) {
    auto since = (std::chrono::system_clock::now() - age).time_since_epoch();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace velko::signin
