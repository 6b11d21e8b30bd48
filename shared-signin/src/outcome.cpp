#include "velko/signin/outcome.hpp"

#include <string>
#include <unistd.h>

#include "velko/platform/unique_fd.hpp"

namespace velko::signin {

std::string_view outcome_word(SigninOutcome outcome) {
    switch (outcome) {
    case SigninOutcome::No:
        return "no";
    case SigninOutcome::Busy:
        return "busy";
    case SigninOutcome::NoVault:
        return "no-vault";
    case SigninOutcome::BadToken:
        return "bad-token";
    case SigninOutcome::BadTicket:
        return "bad-ticket";
    case SigninOutcome::Refused:
        return "refused";
    case SigninOutcome::Unavailable:
        return "unavailable";
    case SigninOutcome::BadReply:
        return "bad-reply";
    case SigninOutcome::Offline:
        return "offline";
    case SigninOutcome::NoRecord:
        return "no-record";
    case SigninOutcome::Worker:
        return "worker";
    }
    return "worker";
}

void signin_log(std::string_view message) {
    // One write(2) per line, so that lines of several threads do not interleave.
    std::string line = "[velko-signin] ";
    line.append(message);
    line.push_back('\n');
    (void)platform::write_all(STDERR_FILENO, line);
}

} // namespace velko::signin
