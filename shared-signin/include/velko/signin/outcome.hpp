// The words in which all sign-in work reports its failures, and the sign-in log line. A failure that
// reaches the page, the log or the command line is always one of these words: texts of the credential
// store, the HTTP client or the file system are never passed on, and no token, ticket or record text
// ever appears in a log line.
#pragma once

#include <string_view>

namespace velko::signin {

enum class SigninOutcome {
    No,          // "no": the caller is not the application's own page
    Busy,        // "busy": the device lock could not be had
    NoVault,     // "no-vault": the record could not be read, made, stored or deleted
    BadToken,    // "bad-token": the page's access token is empty or white space
    BadTicket,   // "bad-ticket": the page's ticket is empty or white space
    Refused,     // "refused": NetError::Refused
    Unavailable, // "unavailable": NetError::Unavailable (jobs)
    BadReply,    // "bad-reply": NetError::BadReply (jobs)
    Offline,     // "offline": Unavailable or BadReply in the start-up hand-off
    NoRecord,    // "no-record": nothing stored at start-up
    Worker,      // "worker": a blocking job ended without a result
};

std::string_view outcome_word(SigninOutcome outcome);

// Writes "[velko-signin] ", the message and a line feed to standard error in one write. When standard
// error leads nowhere the line is dropped. Safe from any thread.
void signin_log(std::string_view message);

} // namespace velko::signin
