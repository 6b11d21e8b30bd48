#include "velko/signin_app/modes.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "velko/signin/signout.hpp"

namespace velko::signin_app {

namespace {

bool has_argument(std::span<const std::string> args, std::string_view option) {
    return std::ranges::any_of(args, [option](const std::string& arg) { return arg == option; });
}

void print_line(std::FILE* stream, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int run_state_mode() {
    // The context's other parts (the directory, the lock wait, the HTTP client) play no part in a read,
    // and building the client costs the TLS library's start-up: only the entry is needed.
    auto record = signin::read_shared_record(signin::vault_target());
    // A store that cannot be read counts as no record: this mode cannot fail.
    bool signed_in = record && record->has_value();
    print_line(stdout, signed_in ? "shared sign-in: signed in" : "shared sign-in: signed out");
    return 0;
}

int run_sign_out_mode() {
    auto context = signin::make_signin_context();
    auto removed = signin::shared_sign_out(context);
    if (!removed) {
        std::string line = "shared sign-in: sign-out failed (";
        line.append(signin::outcome_word(removed.error()));
        line.push_back(')');
        print_line(stderr, line);
        return 2;
    }
    print_line(stdout, *removed ? "shared sign-in: signed out (record removed)"
                                : "shared sign-in: signed out (no record)");
    return 0;
}

} // namespace

std::optional<SigninMode> signin_mode(std::span<const std::string> args) {
    if (has_argument(args, "--velko-signin-state")) return SigninMode::State;
    if (has_argument(args, "--velko-signout")) return SigninMode::SignOut;
    return std::nullopt;
}

int run_signin_mode(SigninMode mode) {
    // A pipe whose reader has gone must drop the line, not end the process with a signal in place of
    // the mode's exit code.
    std::signal(SIGPIPE, SIG_IGN);
    switch (mode) {
    case SigninMode::State:
        return run_state_mode();
    case SigninMode::SignOut:
        return run_sign_out_mode();
    }
    return 0;
}

} // namespace velko::signin_app
