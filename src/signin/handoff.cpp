#include "velko/signin_app/handoff.hpp"

#include <string_view>

#include "velko/signin/handoff_url.hpp"
#include "velko/signin/signin_dir.hpp"
#include "velko/signin/signout.hpp"
#include "velko/signin_app/last_seen.hpp"

namespace velko::signin_app {

using signin::SigninContext;
using signin::SigninOutcome;

namespace {

using HandOff = Result<std::string, SigninOutcome>;

// At start-up every kind but a refusal only means that the panel signs in by itself this time; a
// refusal means the stored session is dead, so it goes.
SigninOutcome after_failed_call(const SigninContext& context, signin::NetError error) {
    if (error != signin::NetError::Refused) return SigninOutcome::Offline;
    (void)signin::vault_delete(context.vault);
    return SigninOutcome::Refused;
}

HandOff renew_and_mint(const SigninContext& context, std::string_view start_url) {
    auto stored = signin::read_shared_record(context);
    if (!stored) return Unexpected(SigninOutcome::NoVault);
    if (!*stored) return Unexpected(SigninOutcome::NoRecord);
    auto renewed = signin::refresh_session(context.http, (*stored)->refresh_token());
    if (!renewed) return Unexpected(after_failed_call(context, renewed.error()));
    auto record = signin::SharedRecord::create((*stored)->user_id(), renewed->refresh_token);
    if (!record) return Unexpected(SigninOutcome::NoVault);
    if (!signin::vault_write(context.vault, record->to_json())) return Unexpected(SigninOutcome::NoVault);
    // The new access token serves only for the ticket: it is neither stored nor logged.
    auto ticket = signin::mint_ticket(context.http, renewed->access_token);
    if (!ticket) return Unexpected(after_failed_call(context, ticket.error()));
    return signin::session_url(*ticket, signin::same_origin_path(start_url));
}

HandOff hand_off(const SigninContext& context, std::string_view start_url) {
    auto lock = signin::unlock_and_lock(context);
    if (!lock) return Unexpected(lock.error());
    auto url = renew_and_mint(context, start_url);
    signin::release_device_lock(*lock);
    return url;
}

} // namespace

std::string shared_session_handoff(const std::string& start_url) {
    SigninContext context = signin::make_signin_context();
    // The baseline comes first, also when the lock cannot be had: a sign-out made before this start
    // is not one to follow.
    last_seen_signout.exchange(signin::read_signed_out_at(context.dir));
    auto url = hand_off(context, start_url);
    if (!url) {
        signin::signin_log("start: own sign-in (" + std::string(signin::outcome_word(url.error())) + ")");
        return start_url;
    }
    signin::signin_log("start: shared session \u2192 ticket hand-off");
    return std::move(*url);
}

} // namespace velko::signin_app
