#include "velko/signin_app/jobs.hpp"

#include <string_view>

#include "velko/framework/runtime.hpp"
#include "velko/signin/signin_dir.hpp"
#include "velko/signin/signout.hpp"
#include "velko/platform/utf8.hpp"

namespace velko::signin_app {

using signin::SigninContext;
using signin::SigninOutcome;

namespace {

using Written = Result<void, SigninOutcome>;

// The jobs keep the three kinds of a failed web call apart.
SigninOutcome job_word(signin::NetError error) {
    switch (error) {
    case signin::NetError::Refused:
        return SigninOutcome::Refused;
    case signin::NetError::Unavailable:
        return SigninOutcome::Unavailable;
    case signin::NetError::BadReply:
        return SigninOutcome::BadReply;
    }
    return SigninOutcome::Unavailable;
}

// Redeems the ticket and stores the record the grant makes; the granted access token is not used.
Written store_granted_record(const SigninContext& context, std::string_view ticket) {
    auto grant = signin::redeem_ticket(context.http, ticket);
    if (!grant) return Unexpected(job_word(grant.error()));
    auto record = signin::SharedRecord::create(grant->user_id, grant->refresh_token);
    if (!record) return Unexpected(SigninOutcome::NoVault);
    if (!signin::vault_write(context.vault, record->to_json())) return Unexpected(SigninOutcome::NoVault);
    return {};
}

// The context and the page's text are taken by value so that they are gone before the caller
// writes its log line.
Written mint_record(SigninContext context, std::string access_token) {
    if (platform::trim_unicode_white_space(access_token).empty()) return Unexpected(SigninOutcome::BadToken);
    auto lock = signin::unlock_and_lock(context);
    if (!lock) return Unexpected(lock.error());
    auto ticket = signin::mint_ticket(context.http, access_token);
    Written outcome =
        ticket ? store_granted_record(context, *ticket) : Written(Unexpected(job_word(ticket.error())));
    signin::release_device_lock(*lock);
    return outcome;
}

Written adopt_record(SigninContext context, std::string ticket) {
    if (platform::trim_unicode_white_space(ticket).empty()) return Unexpected(SigninOutcome::BadTicket);
    auto lock = signin::unlock_and_lock(context);
    if (!lock) return Unexpected(lock.error());
    Written outcome = store_granted_record(context, ticket);
    signin::release_device_lock(*lock);
    return outcome;
}

Result<bool, SigninOutcome> sign_out(SigninContext context) { return signin::shared_sign_out(context); }

void log_written(std::string_view job, const Written& outcome) {
    std::string message(job);
    message.append(": ");
    if (outcome)
        message.append("shared record written");
    else
        message.append(signin::outcome_word(outcome.error()));
    signin::signin_log(message);
}

} // namespace

Result<void, SigninOutcome> signin_mint_job(std::filesystem::path dir, std::string access_token) {
    framework::Runtime::require_blocking_pool("the sign-in mint job");
    auto outcome = mint_record(signin::make_signin_context(std::move(dir)), std::move(access_token));
    log_written("mint", outcome);
    return outcome;
}

Result<void, SigninOutcome> signin_adopt_job(std::filesystem::path dir, std::string ticket) {
    framework::Runtime::require_blocking_pool("the sign-in adopt job");
    auto outcome = adopt_record(signin::make_signin_context(std::move(dir)), std::move(ticket));
    log_written("adopt", outcome);
    return outcome;
}

Result<bool, SigninOutcome> signin_forget_job(std::filesystem::path dir) {
    framework::Runtime::require_blocking_pool("the sign-in forget job");
    auto outcome = sign_out(signin::make_signin_context(std::move(dir)));
    if (!outcome)
        signin::signin_log("forget: " + std::string(signin::outcome_word(outcome.error())));
    else
        signin::signin_log(*outcome ? "forget: record removed" : "forget: no record");
    return outcome;
}

} // namespace velko::signin_app
