#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "velko/platform/unique_fd.hpp"

using velko::platform::UniqueFd;
using velko::platform::write_all;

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

TEST(WriteAll, GoesOnAfterShortWrites) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    // Far more than a pipe holds: the writes come back short while the reader catches up.
    std::string text(1 << 20, 'x');
    text.back() = 'y';
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(read_end.get(), buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    });
    auto written = write_all(write_end.get(), text);
    write_end.reset();
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received, text);

    auto refused = write_all(-1, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Bad file descriptor");
    EXPECT_TRUE(write_all(-1, "")) << "nothing to write is no write";
}
