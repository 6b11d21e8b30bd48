/*
 * Checks the shared runtime's two ways of running work: tasks on its workers, and jobs that may
 * wait, which run on a separate blocking pool and can hand their result to a continuation. The
 * work runs on other threads, so outcomes come back through promises or through counters under a
 * mutex. The closures refer to the test's own locals, so a test has to wait for its work before it
 * returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "velko/framework/runtime.hpp"

using namespace velko::framework;
using namespace std::chrono_literals;

namespace {

TEST(Runtime, BlockingJobsHandTheirResultToAContinuation) {
    std::promise<std::optional<int>> got;
    Runtime::shared().spawn_blocking<int>([] { return 42; }, [&](std::optional<int> r) { got.set_value(r); });
    auto f = got.get_future();
    ASSERT_EQ(f.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(f.get(), 42);

    std::promise<std::optional<int>> none;
    // A job that throws still gets its continuation, with an empty optional in place of a result.
    // The return type is spelled out because a body that just throws would be deduced as void.
    Runtime::shared().spawn_blocking<int>([]() -> int { throw std::runtime_error("job died"); },
                                          [&](std::optional<int> r) { none.set_value(r); });
    auto g = none.get_future();
    ASSERT_EQ(g.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(g.get().has_value());
}

// Far more tasks than workers each wait for a blocking job that cannot end until every job has
// started. If a waiting task held its worker, the jobs could not all start and this would stall.
TEST(Runtime, WaitingForABlockingJobHoldsNoWorker) {
    const std::size_t tasks = Runtime::shared().worker_count() * 4;
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t started = 0, finished = 0;
    for (std::size_t i = 0; i < tasks; ++i) {
        Runtime::shared().spawn([&] {
            Runtime::shared().spawn_blocking<int>(
                [&] {
                    std::unique_lock lock(mutex);
                    ++started;
                    cv.notify_all();
                    // The jobs and the test thread wait on the same condition variable, hence
                    // notify_all at each change. The bound lets the jobs end even if some of them
                    // never start.
                    cv.wait_for(lock, 5s, [&] { return started == tasks; });
                    return 1;
                },
                [&](std::optional<int>) {
                    std::lock_guard lock(mutex);
                    ++finished;
                    cv.notify_all();
                });
        });
    }
    std::unique_lock lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return finished == tasks; }));
    EXPECT_EQ(started, tasks);
}

TEST(RuntimeDeathTest, WorkThatWaitsKnowsItIsOnTheBlockingPool) {
    // The runtime's threads may already be running, so the child runs the test binary afresh
    // instead of carrying on from a fork of a threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::promise<bool> blocking, worker;
    Runtime::shared().spawn_blocking([&] {
        Runtime::require_blocking_pool("a test job");
        blocking.set_value(Runtime::on_blocking_pool());
    });
    Runtime::shared().spawn([&] { worker.set_value(Runtime::on_blocking_pool()); });
    EXPECT_TRUE(blocking.get_future().get());
    EXPECT_FALSE(worker.get_future().get());
    EXPECT_FALSE(Runtime::on_blocking_pool());
    EXPECT_DEATH(Runtime::require_blocking_pool("a test job"), "a test job runs off the blocking pool");
    EXPECT_DEATH(
        {
            std::promise<void> done;
            Runtime::shared().spawn([&] {
                // The wait below keeps the child alive until this check, on the worker's thread,
                // ends the process. If the check let the job pass, the statement would finish and
                // the death test would fail.
                Runtime::require_blocking_pool("a job on a worker");
                done.set_value();
            });
            done.get_future().wait();
        },
        "a job on a worker runs off the blocking pool");
}

} // namespace
