// The operations on the shared sign-in that every sign-in caller uses: the switch, the context, the
// record reader and the sign-out.
//
// Each operation runs on its caller's thread and blocks it (the sign-out for up to the lock wait and a
// web call); none may run on a thread that serves an event loop or async workers. Nothing is shared
// in the process; between processes the device lock serialises the writers.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "velko/platform/result.hpp"
#include "velko/signin/http.hpp"
#include "velko/signin/outcome.hpp"
#include "velko/signin/record.hpp"
#include "velko/signin/signin_dir.hpp"
#include "velko/signin/vault.hpp"

namespace velko::signin {

inline constexpr std::chrono::milliseconds device_lock_wait{3000};

// What a shared sign-in operation takes. Built anew by each caller for each operation.
struct SigninContext {
    VaultTarget vault;
    std::filesystem::path dir;
    std::chrono::milliseconds lock_wait;
    SigninHttpClient http;
};

// vault_target(), the given directory (signin_dir() by default), the 3-second lock wait and a new
// sign-in HTTP client.
SigninContext make_signin_context();
SigninContext make_signin_context(std::filesystem::path dir);

// False only when VELKO_SHARED_SIGNIN, trimmed of white space, is exactly "0". Not set or not UTF-8:
// true. Reads the environment at every call.
bool shared_signin_enabled();

// The stored record; nothing when there is no entry or its text is no record; an error (the
// credential store's text, for no one to show) when the entry cannot be opened or read. Takes no lock
// and changes nothing.
Result<std::optional<SharedRecord>> read_shared_record(const VaultTarget& target);
Result<std::optional<SharedRecord>> read_shared_record(const SigninContext& context);

// What every change of the stored record starts with: the credential store unlocked (the user may be
// asked, without a time limit), then the device lock within the context's wait. NoVault when the store
// was not unlocked (refused, or unreachable), Busy when the lock could not be had.
Result<DeviceLock, SigninOutcome> unlock_and_lock(const SigninContext& context);

// Ends the shared session for every shell of the user: unlocks the credential store (the user may be
// asked), then, under the device lock, reads the record, tells the logout endpoint when there was one
// (its reply is not looked at), deletes the entry and advances the sign-out marker. True when a record
// was removed, false when there was none; Busy when the lock could not be had, NoVault when the store
// was not unlocked or the entry could not be read or deleted.
Result<bool, SigninOutcome> shared_sign_out(const SigninContext& context);

} // namespace velko::signin
