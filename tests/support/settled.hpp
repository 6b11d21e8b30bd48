// The headless application's settle as an assertion: ASSERT_TRUE(settled(app)) stops the test with
// what was still pending.
#pragma once

#include <gtest/gtest.h>

#include "velko/framework/headless.hpp"

inline ::testing::AssertionResult settled(velko::framework::HeadlessApp& app) {
    auto outcome = app.settle();
    if (outcome) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << outcome.error();
}
