#pragma once

#include <cstddef>
#include <functional>

#include "velko/platform/result.hpp"

namespace velko::shell {

// The context is built on a thread of its own with a fixed stack, so that how deep its building may
// go never depends on the platform's default for new threads, which can be far below the main
// thread's.
inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;

// Runs `body` on a new thread with a stack of `stack_size` bytes and waits for it to end. The error
// is "unable to create thread with 8MiB stack: " and the system's text when the thread cannot be
// started (the message names 8 MiB, the only size the shell asks for). A thread that cannot be
// waited for is an internal failure.
Result<void> run_on_thread_with_stack(std::size_t stack_size, const char* name, std::function<void()> body);

} // namespace velko::shell
