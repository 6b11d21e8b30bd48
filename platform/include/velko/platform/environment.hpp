// Process environment, folders and identity. Every function is safe from any thread, except that
// set_env_if_absent must not race with other threads reading the environment (call it at start-up).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velko/platform/result.hpp"

namespace velko::platform {

// The variable's bytes as the process holds them; an absent variable and an empty one differ.
std::optional<std::string> env_var(std::string_view name);

// Sets the variable when it is absent; a variable that is present, even empty, keeps its value.
// Gives true when it was set. The error text names the variable, the value and the system error.
Result<bool> set_env_if_absent(std::string_view name, std::string_view value);

// The user's temporary folder: $TMPDIR when it is set and not empty, else the folder "tmp" in
// xdg_cache_home(). Unlike /tmp, that one is the user's alone, so no other user can make a folder
// of ours there first or look into it, and it lies on the disk, where an installer of hundreds of
// MiB fits (the runtime folder is a small tmpfs and often not set at all). Nothing is created here:
// a caller that puts a folder in it makes the missing levels as private folders.
std::filesystem::path temp_dir();

// $XDG_DATA_HOME, else $HOME/.local/share; $XDG_CACHE_HOME, else $HOME/.cache. A relative XDG value
// is ignored, as the XDG base directory rules say.
std::filesystem::path xdg_data_home();
std::filesystem::path xdg_cache_home();

// The path of the running executable, read from the kernel.
Result<std::filesystem::path> current_executable();

int process_id();

} // namespace velko::platform
