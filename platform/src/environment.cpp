#include "velko/platform/environment.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

#include "velko/platform/os_error.hpp"

namespace velko::platform {

std::optional<std::string> env_var(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

Result<bool> set_env_if_absent(std::string_view name, std::string_view value) {
    std::string key(name);
    if (std::getenv(key.c_str()) != nullptr) return false;
    if (::setenv(key.c_str(), std::string(value).c_str(), 0) != 0) {
        int error = errno;
        return fail("failed to set environment variable `" + key + "` to `" + std::string(value) +
                    "`: " + os_error_text(error));
    }
    return true;
}

namespace {

std::filesystem::path home_dir() {
    if (auto home = env_var("HOME"); home && !home->empty()) return *home;
    // Without HOME, fall back to the password database, as GLib does.
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/";
}

std::filesystem::path xdg_dir(std::string_view variable, std::string_view fallback) {
    if (auto value = env_var(variable); value && !value->empty() && (*value)[0] == '/') return *value;
    return home_dir() / fallback;
}

} // namespace

std::filesystem::path xdg_data_home() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path xdg_cache_home() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path temp_dir() {
    if (auto dir = env_var("TMPDIR"); dir && !dir->empty()) return *dir;
    return xdg_cache_home() / "tmp";
}

Result<std::filesystem::path> current_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(error.message());
    return path;
}

int process_id() { return static_cast<int>(::getpid()); }

} // namespace velko::platform
