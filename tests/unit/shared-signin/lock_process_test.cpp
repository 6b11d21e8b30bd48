// The device lock between real processes.
#include "velko/signin/signin_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "age_file.hpp"
#include "temp_dir.hpp"

// POSIX leaves this declaration to the program. spawn_contender passes it on so that each
// contender runs with this process's environment.
extern char** environ;

namespace velko::signin {
namespace {

using namespace std::chrono_literals;

// A plain handle with no destructor: copying or dropping it closes nothing. Pass each child to
// wait_exit once, which closes the pipe ends and reaps the process.
struct Child {
    pid_t pid = -1;
    int stdout_fd = -1;
    int stdin_fd = -1; // closed by start_all, the barrier of the "once" contenders
};

// Runs the program at VELKO_LOCK_CONTENDER with its standard input and output on pipes to this
// process. A failing pipe or spawn aborts the whole test program, so callers get a started child
// or nothing.
Child spawn_contender(std::vector<std::string> args) {
    // The path has to come first: argv[0] is also the file that posix_spawn runs, without a search
    // in PATH. It is inserted before the pointers are taken, as a later insert could move the
    // strings and leave argv dangling.
    args.insert(args.begin(), VELKO_LOCK_CONTENDER);
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    int out_fds[2];
    int in_fds[2];
    // Close-on-exec keeps these ends out of children spawned later. Otherwise a later contender
    // would hold a copy of an earlier one's input pipe, and closing it in start_all would not
    // bring end of file.
    if (::pipe2(out_fds, O_CLOEXEC) != 0 || ::pipe2(in_fds, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made by dup2 does not carry the close-on-exec flag, so the child keeps its
    // standard streams and loses the original pipe ends.
    posix_spawn_file_actions_adddup2(&actions, out_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in_fds[0], STDIN_FILENO);
    Child child;
    int error = ::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The two closes after this drop this process's copies of the child's ends. With the write end
    // still open here, read_line would wait forever on a child that died without a word.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_fds[1]);
    ::close(in_fds[0]);
    // posix_spawn returns the error number itself and does not report through errno.
    if (error != 0) std::abort();
    child.stdout_fd = out_fds[0];
    child.stdin_fd = in_fds[1];
    return child;
}

// End of file on standard input is the starting signal. The exchange leaves -1 behind, so
// wait_exit does not close the same number again, which might by then belong to another file.
void start_all(std::vector<Child>& children) {
    for (auto& child : children)
        ::close(std::exchange(child.stdin_fd, -1));
}

// Closes the input first, so a child still waiting for end of file can go on and exit; only then
// does it block in waitpid.
int wait_exit(Child& child) {
    int status = 0;
    if (child.stdin_fd >= 0) ::close(std::exchange(child.stdin_fd, -1));
    ::waitpid(child.pid, &status, 0);
    ::close(child.stdout_fd);
    // Follows the shell's convention for signals: a child ended by SIGKILL, signal 9, gives 137,
    // which cannot be mistaken for the small codes of a contender.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts `count` "once" contenders on the directory, lets them go together and gives their exit codes.
std::vector<int> run_once_together(const std::filesystem::path& dir, const std::filesystem::path& shared,
                                   int count, int wait_ms, int hold_ms) {
    std::vector<Child> children;
    for (int i = 0; i < count; ++i)
        children.push_back(spawn_contender(
            {"once", dir.string(), shared.string(), std::to_string(wait_ms), std::to_string(hold_ms)}));
    // Comes only after the last spawn, so the time it takes to create the processes does not
    // spread out their attempts.
    start_all(children);
    std::vector<int> codes;
    for (auto& child : children)
        codes.push_back(wait_exit(child));
    return codes;
}

// Blocks until a line feed, end of file or an error, and returns what came before it. A child that
// dies early therefore gives an empty or partial line, and the comparison with "held" fails
// instead of hanging.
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
    constexpr int k_processes = 32;
    constexpr int k_rounds = 200;
    std::vector<Child> children;
    for (int i = 0; i < k_processes; ++i)
        children.push_back(spawn_contender(
            {"contend", (tmp / "signin").string(), (tmp / "shared").string(), std::to_string(k_rounds)}));
    for (auto& child : children)
        EXPECT_EQ(wait_exit(child), 0) << "3 means two holders at once";
    // 32 processes of 200 rounds must leave exactly 6400; a smaller number means that one round
    // overwrote another's.
    EXPECT_EQ(read_text(tmp / "shared" / "counter"), std::to_string(k_processes * k_rounds) + "\n");
    EXPECT_FALSE(std::filesystem::exists(tmp / "signin" / "device.lock"));
}

TEST(DeviceLockBetweenProcesses, AStaleFileIsTakenOverByOneAcquirerAtATime) {
    TempDir tmp;
    auto dir = tmp / "signin";
    auto shared = tmp / "shared";
    std::filesystem::create_directories(dir);
    std::filesystem::create_directory(shared);
    int trials_with_two_holders = 0;
    for (int trial = 0; trial < 50; ++trial) {
        write_text(dir / "device.lock", "999999\n");
        age_file(dir / "device.lock", 30s);
        // With a wait of 0 each contender makes a single attempt, and the hold of 20 ms keeps a
        // winner inside long enough for a second one to be noticed.
        auto codes = run_once_together(dir, shared, 32, 0, 20);
        // Code 3 is let through here because it is counted on its own below. Any other code, such
        // as 128 plus a signal, means that the contender itself broke.
        EXPECT_EQ(std::ranges::count_if(codes, [](int code) { return code != 0 && code != 1 && code != 3; }),
                  0);
        EXPECT_GE(std::ranges::count(codes, 0), 1) << "the stale file is taken over";
        if (std::ranges::count(codes, 3) > 0) ++trials_with_two_holders;
        // Both files must go, or the leftovers of this trial would decide the next one. Removing a
        // file that is not there is no error.
        std::filesystem::remove(shared / "inside");
        std::filesystem::remove(dir / "device.lock");
    }
    EXPECT_EQ(trials_with_two_holders, 0) << "of 50 trials of 32 acquirers";
}

TEST(DeviceLockBetweenProcesses, AKilledHoldersLockIsTakenOverOnceStaleOneAtATime) {
    TempDir tmp;
    auto dir = tmp / "signin";
    auto shared = tmp / "shared";
    std::filesystem::create_directory(shared);
    // The hold of 60 s is far longer than the test needs, so the lock can end only by the kill.
    Child holder = spawn_contender({"hold", dir.string(), "60000"});
    ASSERT_EQ(read_line(holder.stdout_fd), "held");
    ::kill(holder.pid, SIGKILL);
    // Waiting for the exit also makes sure that the holder is gone before its file is aged.
    EXPECT_EQ(wait_exit(holder), 128 + SIGKILL);
    // Its file turns stale one second from now, while every waiter below is waiting for it.
    age_file(dir / "device.lock", 19s);
    EXPECT_FALSE(acquire_device_lock(dir, 0ms)) << "not stale yet";
    // Sixteen holds of 30 ms take about half a second, plus the second until the file is stale, so
    // a wait of 10 s leaves ample room for all to succeed.
    auto codes = run_once_together(dir, shared, 16, 10000, 30);
    EXPECT_THAT(codes, testing::Each(0)) << "each takes it in turn; 3 means two holders at once";
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

TEST(DeviceLockBetweenProcesses, TimesOutWhileAnotherProcessHoldsIt) {
    TempDir tmp;
    auto dir = tmp / "signin";
    // The hold of 6 s outlasts both attempts below, even at their upper limits of 0.5 s and 5 s.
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
    // The lower bound shows that the full wait was used before giving up; the upper one leaves 2 s
    // for a slow machine.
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
    // Reading "held" first makes the wait below start against a lock that is taken.
    ASSERT_EQ(read_line(holder.stdout_fd), "held");
    auto lock = acquire_device_lock(dir, 3000ms);
    EXPECT_TRUE(lock) << "the wait covers the holder's 0.5 s";
    EXPECT_EQ(wait_exit(holder), 0);
}

} // namespace
} // namespace velko::signin
