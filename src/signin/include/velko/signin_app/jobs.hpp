// The blocking work behind the page's sign-in commands: each job builds its own sign-in context,
// does its lock waits, web calls and credential-store work, releases everything, writes one sign-in
// log line and gives its result.
//
// Blocking-pool threads only: a job holds its thread for up to the 3-second lock wait and its web
// calls (about 16 seconds each). Never on an async worker or the event loop's thread.
#pragma once

#include <filesystem>
#include <string>

#include "velko/platform/result.hpp"
#include "velko/signin/outcome.hpp"

namespace velko::signin_app {

// The page's access token, exactly as sent, turned into a new shared record: ticket, redeem, store.
// Empty or white space only: BadToken, without a lock or a call. Otherwise Busy, Refused,
// Unavailable, BadReply or NoVault. The stored record changes only on success.
Result<void, signin::SigninOutcome> signin_mint_job(std::filesystem::path dir, std::string access_token);

// A hand-off ticket that the page holds, exactly as sent, turned into a new shared record: redeem,
// store. Empty or white space only: BadTicket; the other words as the mint job.
Result<void, signin::SigninOutcome> signin_adopt_job(std::filesystem::path dir, std::string ticket);

// Signs out of the shared session: true when a stored record was removed, false when there was none;
// Busy or NoVault.
Result<bool, signin::SigninOutcome> signin_forget_job(std::filesystem::path dir);

} // namespace velko::signin_app
