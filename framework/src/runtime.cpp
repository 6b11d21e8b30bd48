#include "velko/framework/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "velko/platform/fatal.hpp"

namespace velko::framework {

namespace {

thread_local bool blocking_pool_thread = false;

void run_guarded(Task& task, const char* pool) {
    // No exception may leave a pool thread: it would end the process. Report it and go on.
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[velko-framework] a %s task threw: %s\n", pool, e.what());
    } catch (...) {
        std::fprintf(stderr, "[velko-framework] a %s task threw\n", pool);
    }
}

std::thread start_thread(std::move_only_function<void()> body) {
    try {
        return std::thread([body = std::move(body)]() mutable { body(); });
    } catch (const std::system_error& e) {
        platform::fatal(std::string("unable to start a runtime thread: ") + e.what());
    }
}

} // namespace

struct Runtime::Pools {
    // Workers: a fixed number, started with the runtime.
    std::mutex work_mutex;
    std::condition_variable work_cv;
    std::deque<Task> work;
    std::size_t workers = 0;

    // Blocking pool: a thread per job when none is idle, up to a bound; idle threads end after a while.
    static constexpr std::size_t max_blocking = 512;
    static constexpr std::chrono::seconds idle_keep{10};
    std::mutex blocking_mutex;
    std::condition_variable blocking_cv;
    std::deque<Task> blocking;
    std::size_t blocking_threads = 0;
    std::size_t blocking_idle = 0;

    // Tasks and jobs handed in and not yet finished, on either pool. Counted up before a task is
    // queued and down only after it and its captures are gone, so that work a task hands on (another
    // task, a post to the main thread) is always in place before its count goes.
    std::atomic<std::size_t> unfinished{0};

    void worker_loop() {
        while (true) {
            Task task;
            {
                std::unique_lock lock(work_mutex);
                work_cv.wait(lock, [&] { return !work.empty(); });
                task = std::move(work.front());
                work.pop_front();
            }
            run_guarded(task, "worker");
            task = nullptr;
            unfinished.fetch_sub(1, std::memory_order_release);
        }
    }

    void blocking_loop() {
        blocking_pool_thread = true;
        std::unique_lock lock(blocking_mutex);
        while (true) {
            if (blocking.empty()) {
                ++blocking_idle;
                bool got = blocking_cv.wait_for(lock, idle_keep, [&] { return !blocking.empty(); });
                --blocking_idle;
                if (!got) {
                    --blocking_threads;
                    return;
                }
            }
            Task job = std::move(blocking.front());
            blocking.pop_front();
            lock.unlock();
            run_guarded(job, "blocking");
            job = nullptr; // its captures die before the thread waits again
            unfinished.fetch_sub(1, std::memory_order_release);
            lock.lock();
        }
    }
};

Runtime::Runtime() : m_pools(std::make_unique<Pools>()) {
    unsigned hw = std::thread::hardware_concurrency();
    m_pools->workers = std::clamp<std::size_t>(hw == 0 ? 4 : hw, 2, 16);
    for (std::size_t i = 0; i < m_pools->workers; ++i)
        start_thread([pools = m_pools.get()] { pools->worker_loop(); }).detach();
}

Runtime::~Runtime() = default;

Runtime& Runtime::shared() {
    // Never destroyed: detached threads may still be inside it when the process ends.
    static Runtime* runtime = new Runtime();
    return *runtime;
}

void Runtime::spawn(Task task) {
    m_pools->unfinished.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(m_pools->work_mutex);
        m_pools->work.push_back(std::move(task));
    }
    m_pools->work_cv.notify_one();
}

void Runtime::spawn_blocking(Task job) {
    bool start = false;
    m_pools->unfinished.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(m_pools->blocking_mutex);
        m_pools->blocking.push_back(std::move(job));
        if (m_pools->blocking_idle < m_pools->blocking.size() &&
            m_pools->blocking_threads < Pools::max_blocking) {
            ++m_pools->blocking_threads;
            start = true;
        }
    }
    if (start) start_thread([pools = m_pools.get()] { pools->blocking_loop(); }).detach();
    m_pools->blocking_cv.notify_one();
}

std::size_t Runtime::worker_count() const { return m_pools->workers; }

std::size_t Runtime::unfinished() const { return m_pools->unfinished.load(std::memory_order_acquire); }

bool Runtime::on_blocking_pool() { return blocking_pool_thread; }

void Runtime::require_blocking_pool(const char* what) {
    if (!blocking_pool_thread)
        platform::fatal(std::string("framework: ") + what + " runs off the blocking pool");
}

} // namespace velko::framework
