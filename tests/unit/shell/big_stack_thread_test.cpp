/*
 * Checks that a callable runs on a separate thread with at least the stack asked for, and that a
 * failed start comes back as an error text.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include "velko/shell/big_stack_thread.hpp"

using namespace velko::shell;

TEST(BigStackThread, RunsOnAThreadWithTheStackAskedFor) {
    std::size_t stack = 0;
    pthread_t caller = pthread_self();
    bool other_thread = false;
    auto ran = run_on_thread_with_stack(context_thread_stack_size, "velko-context", [&] {
        other_thread = !pthread_equal(pthread_self(), caller);
        pthread_attr_t attr;
        // A failed ASSERT leaves just this lambda; stack then stays 0 and the size check below
        // fails too.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(BigStackThread, AStackTooSmallToStartIsTheStartFailure) {
    // One byte is below the smallest stack pthreads accept.
    auto ran = run_on_thread_with_stack(1, "velko-context", [] {});
    ASSERT_FALSE(ran);
    EXPECT_TRUE(ran.error().starts_with("unable to create thread with 8MiB stack: ")) << ran.error();
}
