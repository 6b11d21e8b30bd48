#include "velko/signin/outcome.hpp"

#include <string>
#include <unistd.h>

namespace velko::signin {

std::string_view outcome_word(SigninOutcome outcome) {
    switch (outcome) {
    case SigninOutcome::No: return "no";
    case SigninOutcome::Busy: return "busy";
    case SigninOutcome::NoVault: return "no-vault";
    case SigninOutcome::BadToken: return "bad-token";
    case SigninOutcome::BadTicket: return "bad-ticket";
    case SigninOutcome::Refused: return "refused";
    case SigninOutcome::Unavailable: return "unavailable";
    case SigninOutcome::BadReply: return "bad-reply";
    case SigninOutcome::Offline: return "offline";
    case SigninOutcome::NoRecord: return "no-record";
    case SigninOutcome::Worker: return "worker";
    }
    return "worker";
}

void signin_log(std::string_view message) {
    // One write(2) per line, so that lines of several threads do not interleave.
    std::string line = "[velko-signin] ";
    line.append(message);
    line.push_back('\n');
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace velko::signin
