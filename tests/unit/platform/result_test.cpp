#include <gtest/gtest.h>
#include <memory>

#include "velko/platform/result.hpp"

using velko::fail;
using velko::Result;

namespace {

Result<std::unique_ptr<int>> make(bool ok) {
    if (!ok) return fail("no");
    return std::make_unique<int>(7);
}

Result<void> check(bool ok) {
    if (!ok) return fail("bad");
    return {};
}

} // namespace

TEST(Result, HoldsValueOrError) {
    auto good = make(true);
    ASSERT_TRUE(good);
    EXPECT_EQ(**good, 7);
    auto moved = std::move(good).value();
    EXPECT_EQ(*moved, 7);

    auto bad = make(false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "no");
    EXPECT_TRUE(check(true));
    EXPECT_EQ(check(false).error(), "bad");
}

TEST(ResultDeathTest, ReadingTheWrongSideAborts) {
    EXPECT_DEATH((void)make(false).value(), "");
    EXPECT_DEATH((void)check(true).error(), "");
}
