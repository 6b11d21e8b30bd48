#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "velko/platform/unique_fd.hpp"

using velko::platform::UniqueFd;

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

int open_null() {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

} // namespace

TEST(UniqueFd, ClosesItsDescriptorOnceWhateverHappensToIt) {
    int first = open_null();
    {
        UniqueFd owner(first);
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.get(), first);
    }
    EXPECT_FALSE(is_open(first)) << "closed when the owner goes";

    int second = open_null();
    UniqueFd from(second);
    UniqueFd to(std::move(from));
    EXPECT_FALSE(from);
    EXPECT_EQ(from.get(), -1);
    EXPECT_TRUE(is_open(second)) << "a move hands the descriptor on without closing it";

    int third = open_null();
    UniqueFd other(third);
    to = std::move(other);
    EXPECT_FALSE(is_open(second)) << "the descriptor that is replaced is closed";
    EXPECT_EQ(to.get(), third);

    UniqueFd& same = to;
    to = std::move(same);
    EXPECT_TRUE(is_open(third)) << "a move onto itself keeps the descriptor";

    to.reset();
    EXPECT_FALSE(to);
    EXPECT_FALSE(is_open(third));
    to.reset(); // nothing left to close

    EXPECT_FALSE(UniqueFd());
    EXPECT_FALSE(UniqueFd(-1));
}
