// The sign-in directory may lie in a folder that other users can write (the shared temporary
// folder): it is reached as a private folder (velko/platform/private_dir.hpp), and its failures name
// the directory.
#pragma once

#include <filesystem>

#include "velko/platform/result.hpp"
#include "velko/platform/unique_fd.hpp"

namespace velko::signin::detail {

// Creates the directory and every missing parent (each new one with mode 0700), then opens it. Fails
// when it is a symbolic link, not a directory, or another user's. The error names the path and the
// system's reason.
Result<platform::UniqueFd> create_signin_dir(const std::filesystem::path& dir);

// Opens an existing directory under the same checks, creating nothing.
Result<platform::UniqueFd> open_signin_dir(const std::filesystem::path& dir);

} // namespace velko::signin::detail
