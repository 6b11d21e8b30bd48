// Child processes: started from an argument vector, never through a shell.
//
// Thread-safe: every function may be called from any thread. Waiting for one child never reaps
// another, so detached children and other waits in the process do not interfere.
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

struct ProcessSpec {
    // argv[0] is the program: found through PATH when it holds no "/", else taken as a path.
    std::vector<std::string> argv;
    Stdio stdin_mode = Stdio::Inherit;
    Stdio stdout_mode = Stdio::Inherit;
    Stdio stderr_mode = Stdio::Inherit;
};

struct ProcessOutcome {
    // The exit code when the child exited; none when a signal ended it.
    std::optional<int> exit_code;
    std::optional<int> signal;
    std::string stdout_text; // captured bytes, read to their end
    std::string stderr_text;
};

// Starts the child and waits for it, reading captured output to its end. The error is the operating
// system's text for a start that failed (such as "No such file or directory").
Result<ProcessOutcome> run_and_wait(const ProcessSpec& spec);

// Starts the child and does not wait: every handle of the parent is released at once and no zombie
// stays behind. The error is the operating system's text for a start that failed.
Result<void> spawn_detached(const ProcessSpec& spec);

} // namespace velko::platform
