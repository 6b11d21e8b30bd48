// A folder of this user's own inside one that other users may write (the shared temporary folder).
// It is opened only as a real directory that belongs to this user, and its files are reached through
// that open directory without following a symbolic link, never through a path that a link planted
// by someone else could redirect.
//
// Thread-safe: nothing here keeps state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "velko/platform/result.hpp"
#include "velko/platform/unique_fd.hpp"

namespace velko::platform {

// Why a private folder cannot be had. Each caller words it in its own texts.
struct PrivateDirFailure {
    enum class Kind {
        SymbolicLink, // the folder is a symbolic link
        AnotherUsers, // the folder belongs to another user
        NotCreated,   // `path` (the folder or a parent of it) could not be made; `reason` says why
        Failed,       // anything else (not a directory, no access, ...); `reason` says what
    };
    Kind kind;
    std::filesystem::path path;
    std::string reason; // the system's text, for NotCreated and Failed
};

// Creates the folder (mode 0700) and every missing parent (mode `parent_mode`, less the umask), then
// opens it under the checks of open_private_dir. A folder that exists already keeps its mode.
Result<UniqueFd, PrivateDirFailure> create_private_dir(const std::filesystem::path& dir, mode_t parent_mode);

// Opens an existing folder, creating nothing. Refused when it is a symbolic link, not a directory or
// another user's.
Result<UniqueFd, PrivateDirFailure> open_private_dir(const std::filesystem::path& dir);

// Takes group and other users' permissions away from an open folder of this user's, so that a folder
// of ours made with a looser mode (by an older version, by hand) is this user's alone from now on.
Result<void> make_private(int dir_fd);

// Opens a regular file of the open folder with `flags` (open(2)'s, made with mode 0600 when
// O_CREAT is among them), without following a symbolic link and without blocking on a FIFO put in
// its place. Fails with the system's text, and with "not a regular file".
Result<UniqueFd> open_regular_file_at(int dir_fd, const char* name, int flags);

// Reads a regular file of the open folder to its end, without following a symbolic link and without
// blocking on a FIFO put in its place. Fails with the system's text when it is absent or unreadable,
// and with "not a regular file".
Result<std::string> read_file_at(int dir_fd, const char* name);

// Creates (mode 0600) or empties a regular file of the open folder and writes the text whole, under
// the same rules.
Result<void> write_file_at(int dir_fd, const char* name, std::string_view text);

} // namespace velko::platform
