/*
 * Turns the platform's private-directory results into results whose error text starts with the
 * sign-in directory's path. Both entry points refuse an empty path before any platform call, then
 * let described move the open descriptor through or word the failure by its kind.
 */
#include "signin_dir_access.hpp"

#include "velko/platform/private_dir.hpp"

namespace velko::signin::detail {

namespace {

using platform::PrivateDirFailure;
using platform::UniqueFd;

std::string describe(const std::filesystem::path& dir, std::string_view reason) {
    return "sign-in directory " + dir.string() + ": " + std::string(reason);
}

Result<UniqueFd> described(const std::filesystem::path& dir, Result<UniqueFd, PrivateDirFailure> opened) {
    if (opened) return std::move(*opened);
    const PrivateDirFailure& failure = opened.error();
    switch (failure.kind) {
    case PrivateDirFailure::Kind::SymbolicLink:
        return fail(describe(dir, "is a symbolic link"));
    case PrivateDirFailure::Kind::AnotherUsers:
        return fail(describe(dir, "belongs to another user"));
    case PrivateDirFailure::Kind::NotCreated:
        // Names failure.path besides dir, since the part that could not be made may be a missing
        // parent.
        return fail(describe(dir, "cannot create " + failure.path.string() + ": " + failure.reason));
    case PrivateDirFailure::Kind::Failed:
        // Leaves the switch for the shared return below, which passes the platform's reason on
        // unchanged.
        break;
    }
    return fail(describe(dir, failure.reason));
}

} // namespace

Result<UniqueFd> create_signin_dir(const std::filesystem::path& dir) {
    if (dir.empty()) return fail(describe(dir, "empty path"));
    return described(dir, platform::create_private_dir(dir, 0700));
}

Result<UniqueFd> open_signin_dir(const std::filesystem::path& dir) {
    if (dir.empty()) return fail(describe(dir, "empty path"));
    return described(dir, platform::open_private_dir(dir));
}

} // namespace velko::signin::detail
