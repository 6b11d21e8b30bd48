// The device lock between real processes.
#include "velko/signin/signin_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.hpp"

extern char** environ;

namespace velko::signin {
namespace {

using namespace std::chrono_literals;

struct Child {
    pid_t pid = -1;
    int stdout_fd = -1;
};

Child spawn_contender(std::vector<std::string> args) {
    args.insert(args.begin(), VELKO_LOCK_CONTENDER);
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    Child child;
    int error = ::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (error != 0) std::abort();
    child.stdout_fd = pipe_fds[0];
    return child;
}

int wait_exit(Child& child) {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.stdout_fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string read_line(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

TEST(DeviceLockBetweenProcesses, NeverHasTwoHolders) {
    TempDir tmp;
    std::filesystem::create_directory(tmp / "shared");
    constexpr int k_processes = 6;
    constexpr int k_rounds = 20;
    std::vector<Child> children;
    for (int i = 0; i < k_processes; ++i)
        children.push_back(spawn_contender(
            {"contend", (tmp / "signin").string(), (tmp / "shared").string(), std::to_string(k_rounds)}));
    for (auto& child : children)
        EXPECT_EQ(wait_exit(child), 0) << "3 means two holders at once";
    EXPECT_EQ(read_text(tmp / "shared" / "counter"), std::to_string(k_processes * k_rounds) + "\n");
    EXPECT_FALSE(std::filesystem::exists(tmp / "signin" / "device.lock"));
}

TEST(DeviceLockBetweenProcesses, TimesOutWhileAnotherProcessHoldsIt) {
    TempDir tmp;
    auto dir = tmp / "signin";
    Child holder = spawn_contender({"hold", dir.string(), "6000"});
    ASSERT_EQ(read_line(holder.stdout_fd), "held");

    auto start = std::chrono::steady_clock::now();
    auto once = acquire_device_lock(dir, 0ms);
    auto tried_once = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(once);
    EXPECT_EQ(once.error().kind, LockFailure::Kind::TimedOut);
    EXPECT_LT(tried_once, 500ms) << "a wait of 0 makes one attempt";

    start = std::chrono::steady_clock::now();
    auto waited = acquire_device_lock(dir, 3000ms);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().kind, LockFailure::Kind::TimedOut);
    EXPECT_GE(elapsed, 3000ms);
    EXPECT_LT(elapsed, 5000ms);

    // A holder that dies keeps its file; the lock comes free only once the file is stale.
    ::kill(holder.pid, SIGKILL);
    wait_exit(holder);
    EXPECT_TRUE(std::filesystem::exists(dir / "device.lock"));
    EXPECT_FALSE(acquire_device_lock(dir, 0ms));
}

TEST(DeviceLockBetweenProcesses, IsTakenAsSoonAsTheHolderReleasesIt) {
    TempDir tmp;
    auto dir = tmp / "signin";
    Child holder = spawn_contender({"hold", dir.string(), "500"});
    ASSERT_EQ(read_line(holder.stdout_fd), "held");
    auto lock = acquire_device_lock(dir, 3000ms);
    EXPECT_TRUE(lock) << "the wait covers the holder's 0.5 s";
    EXPECT_EQ(wait_exit(holder), 0);
}

} // namespace
} // namespace velko::signin
