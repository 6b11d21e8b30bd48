// The two command-line sign-in modes: print the shared sign-in state, or sign out of the shared
// session, without a window.
//
// Main thread, before anything else of the start-up: no toolkit, no web engine and no application
// context exist on this path, and none is started.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace velko::signin_app {

enum class SigninMode {
    State,   // --velko-signin-state
    SignOut, // --velko-signout
};

// The mode that the arguments (the program's path among them) ask for. An argument counts only when
// it is exactly an option: same case, nothing attached. The state mode wins when both are given;
// position and repetition make no difference.
std::optional<SigninMode> signin_mode(std::span<const std::string> args);

// Runs the mode with a sign-in context of its own, prints its one line and gives the exit code: 0,
// or 2 for a failed sign-out. A standard output or error that leads nowhere drops the line and
// changes nothing else. Neither mode looks at the shared sign-in switch.
int run_signin_mode(SigninMode mode);

} // namespace velko::signin_app
