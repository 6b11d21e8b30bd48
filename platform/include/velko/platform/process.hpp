// Child processes: started from an argument vector, never through a shell.
//
// Thread-safe: every function may be called from any thread. Waiting for one child never reaps
// another, so detached children and other waits in the process do not interfere. The process's
// SIGCHLD disposition is left alone; a caller that sets it to SIG_IGN loses the exit statuses.
//
// The child gets only its three standard streams: no other descriptor of the parent reaches it,
// whether or not it was opened close-on-exec. Its signal mask is empty and the signals that the
// parent ignores have their default action again (all but the two real-time signals that glibc
// keeps ignored for its own use), whatever the starting thread had blocked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velko/platform/result.hpp"

namespace velko::platform {

enum class Stdio {
    Inherit, // the parent's own stream
    Discard, // /dev/null
    Capture, // a pipe read by run_and_wait (for standard input: an empty input that is closed at once)
};

enum class Session { Starters, OwnSession };

struct ProcessSpec {
    // argv[0] is the program: found through PATH when it holds no "/", else taken as a path.
    // An empty vector, or an argument holding a NUL byte, is refused with "Invalid argument".
    std::vector<std::string> argv;
    Stdio stdin_mode = Stdio::Inherit;
    Stdio stdout_mode = Stdio::Inherit;
    Stdio stderr_mode = Stdio::Inherit;
    // In a session (and process group) of its own, so that a signal to the starter's group, such as
    // Ctrl-C in its terminal, does not reach it.
    Session session = Session::Starters;
};

struct ProcessOutcome {
    // The exit code when the child exited; none when a signal ended it.
    std::optional<int> exit_code;
    std::optional<int> signal;
    std::string stdout_text; // captured bytes, read to their end
    std::string stderr_text;
};

// Starts the child and waits for it, reading captured output to its end (both streams at once, so
// a child that fills one pipe while the other is being read cannot stall). "To its end" means until
// every holder of the pipe has closed it, grandchildren included. No time-out. The error is the
// operating system's text for a start that failed (such as "No such file or directory"), or for a
// wait that failed.
Result<ProcessOutcome> run_and_wait(const ProcessSpec& request);

// Starts the child and does not wait: the caller keeps no handle and no zombie stays behind (the
// child is reaped, by its own process id only, as soon as it ends). The error is the operating
// system's text for a start that failed. Capturing standard output or standard error is refused,
// since nobody would read the pipe; a captured standard input is the empty input, as above.
Result<void> spawn_detached(const ProcessSpec& request);

} // namespace velko::platform
