#include <velko/scripts/page_script.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The windows inject this one constant; the node tests run the configured files. Both must be the
// same text, bridge first, or the tests prove nothing about what the pages get.
TEST(PageScript, IsTheConfiguredBridgeFollowedByTheGuard) {
    EXPECT_EQ(velko::scripts::page_script,
              read_file(VELKO_TEST_BRIDGE_FILE) + read_file(VELKO_TEST_GUARD_FILE));
}

} // namespace
