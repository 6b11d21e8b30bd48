#include <cerrno>
#include <gtest/gtest.h>

#include "velko/platform/os_error.hpp"

using velko::platform::os_error_text;

// The callers' own texts end in these words, and their tests compare them whole.
TEST(OsErrorText, IsTheSystemsText) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied");
    EXPECT_EQ(os_error_text(123456), "Unknown error 123456");
}
