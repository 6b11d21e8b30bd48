#include "velko/signin/signout.hpp"

#include <algorithm>
#include <limits>

#include "velko/platform/environment.hpp"
#include "velko/platform/private_dir.hpp"
#include "velko/platform/utf8.hpp"
#include "velko/signin/signin_dir.hpp"

#include "signin_dir_access.hpp"

namespace velko::signin {

namespace {

// The new marker lies above every earlier one, also above one in the future.
std::int64_t next_marker(std::int64_t now, std::int64_t previous) {
    std::int64_t after = previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
    return std::max(now, after);
}

// Failures are ignored: the sign-out stands without it, only the other shells are not told.
void advance_marker(const std::filesystem::path& dir) {
    auto dir_fd = detail::create_signin_dir(dir);
    if (!dir_fd) return;
    std::int64_t value = next_marker(now_millis(), read_signed_out_at(dir));
    (void)platform::write_file_at(dir_fd->get(), std::string(marker_file_name).c_str(),
                                  std::to_string(value) + "\n");
}

void send_logout(const SigninHttpClient& client, std::string_view refresh_token) {
    // Whatever comes back, or nothing, makes no difference: the reply is dropped unread.
    (void)client.post_json("/api/auth/logout",
                           R"({"everywhere":true,"refreshToken":)" + json_string(refresh_token) + "}");
}

} // namespace

SigninContext make_signin_context(std::filesystem::path dir) {
    return SigninContext{vault_target(), std::move(dir), device_lock_wait, signin_http_client()};
}

SigninContext make_signin_context() { return make_signin_context(signin_dir()); }

bool shared_signin_enabled() {
    auto value = platform::env_var("VELKO_SHARED_SIGNIN");
    if (!value || !platform::is_valid_utf8(*value)) return true;
    return platform::trim_unicode_white_space(*value) != "0";
}

Result<std::optional<SharedRecord>> read_shared_record(const VaultTarget& target) {
    auto entry = open_vault_entry(target);
    if (!entry) return fail(std::move(entry).error());
    auto text = entry->read();
    if (!text) return fail(std::move(text).error());
    if (!*text) return std::optional<SharedRecord>();
    return SharedRecord::parse(**text);
}

Result<std::optional<SharedRecord>> read_shared_record(const SigninContext& context) {
    return read_shared_record(context.vault);
}

Result<DeviceLock, SigninOutcome> unlock_and_lock(const SigninContext& context) {
    // An unlock prompt may stay open for as long as the user leaves it; held across it, the lock would
    // keep every other shell out as long, and after the stale age let one in beside this one.
    if (!vault_unlock(context.vault)) return Unexpected(SigninOutcome::NoVault);
    auto lock = acquire_device_lock(context.dir, context.lock_wait);
    if (!lock) return Unexpected(SigninOutcome::Busy);
    return std::move(*lock);
}

Result<bool, SigninOutcome> shared_sign_out(const SigninContext& context) {
    auto lock = unlock_and_lock(context);
    if (!lock) return Unexpected(lock.error());
    auto record = read_shared_record(context);
    if (!record) return Unexpected(SigninOutcome::NoVault);
    if (*record) send_logout(context.http, (*record)->refresh_token());
    if (!vault_delete(context.vault)) return Unexpected(SigninOutcome::NoVault);
    advance_marker(context.dir);
    release_device_lock(*lock);
    return record->has_value();
}

} // namespace velko::signin
