// The shared async runtime: a worker pool for tasks and a blocking pool for work that waits (locks,
// web calls, the credential store).
//
// Thread-safe: every member may be called from any thread, the main thread included. Nothing here
// blocks the caller.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velko::framework {

using Task = std::move_only_function<void()>;

class Runtime {
public:
    // The one runtime of the process, created on first use. It is never destroyed: its threads stop
    // with the process.
    static Runtime& shared();

    // Runs the task on a worker, detached. Tasks must not block for long: waiting belongs on the
    // blocking pool. An exception that escapes a task is swallowed (and reported on standard error).
    void spawn(Task task);

    // Runs the job on the blocking pool. A thread is started when none is idle; the pool cannot start
    // one is an internal failure.
    void spawn_blocking(Task job);

    // Runs the job on the blocking pool and then `then` on a worker with the job's result: none when
    // the job ended without a result (it threw). The waiting task holds no worker meanwhile: it is
    // this continuation.
    template <class T>
    void spawn_blocking(std::move_only_function<T()> job,
                        std::move_only_function<void(std::optional<T>)> then);

    // Sizes, for tests and diagnostics.
    std::size_t worker_count() const;
    // Tasks and blocking jobs handed in and not yet finished. When it reads 0, whatever the finished
    // ones handed on (further tasks, posts to the main thread) has already been handed on.
    std::size_t unfinished() const;

    // True on a thread of the blocking pool.
    static bool on_blocking_pool();
    // Ends the process unless the caller runs on the blocking pool: for work that waits, which must
    // hold neither the main thread nor a worker. `what` names the work in the message.
    static void require_blocking_pool(const char* what);

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

private:
    Runtime();
    ~Runtime();
    struct Pools;
    std::unique_ptr<Pools> m_pools;
};

template <class T>
void Runtime::spawn_blocking(std::move_only_function<T()> job,
                             std::move_only_function<void(std::optional<T>)> then) {
    // The continuation travels with the job. Whatever becomes of the job (it returns, it throws, or it
    // is dropped unrun), the continuation runs once, with no result unless the job returned one.
    struct Carrier {
        Runtime* runtime;
        std::move_only_function<T()> job;
        std::move_only_function<void(std::optional<T>)> then;

        void finish(std::optional<T> result) {
            auto next = std::move(then);
            then = nullptr;
            runtime->spawn(Task(
                [next = std::move(next), result = std::move(result)]() mutable { next(std::move(result)); }));
        }
        ~Carrier() {
            if (then) finish(std::nullopt);
        }
    };
    std::unique_ptr<Carrier> carrier(new Carrier{this, std::move(job), std::move(then)});
    spawn_blocking(Task([carrier = std::move(carrier)]() mutable {
        std::optional<T> result;
        try {
            result.emplace(carrier->job());
        } catch (...) {
            result.reset();
        }
        carrier->finish(std::move(result));
    }));
}

} // namespace velko::framework
