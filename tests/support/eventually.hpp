// Waiting, boundedly, for what another thread carries out: a loop, a child process, a watcher.
#pragma once

#include <chrono>
#include <thread>

// Polls until the condition holds or `bound` has passed, and says whether it held. The bound only
// keeps a fault from hanging the test: it is no timing requirement.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
