// The sign-in directory may lie in a folder that other users can write (the shared temporary
// folder), so it is opened only as a real directory of this user, and its files are reached through
// that open directory, never through a path that a symbolic link could redirect.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "velko/platform/result.hpp"
#include "velko/platform/unique_fd.hpp"

namespace velko::signin::detail {

using platform::UniqueFd;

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

} // namespace velko::signin::detail
