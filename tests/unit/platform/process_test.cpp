#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "eventually.hpp"
#include "temp_dir.hpp"
#include "velko/platform/process.hpp"

using namespace velko::platform;
namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, std::string_view text,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    write_text(path, text);
    fs::permissions(path, perms);
}

ProcessSpec captured(std::vector<std::string> argv) {
    return ProcessSpec{std::move(argv), Stdio::Discard, Stdio::Capture, Stdio::Capture};
}

// Points the test process's own standard streams at files for the life of the object, so that what
// a child inherits can be told apart from /dev/null (ctest may run us with /dev/null as input).
class RedirectedStdio {
public:
    explicit RedirectedStdio(const fs::path& dir, const std::string& input) {
        write_file(dir / "in", input);
        std::fflush(nullptr);
        const fs::path files[3] = {dir / "in", dir / "out", dir / "err"};
        for (int fd = 0; fd < 3; ++fd) {
            m_saved[fd] = ::dup(fd);
            int file = ::open(files[fd].c_str(), fd == 0 ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC), 0600);
            if (m_saved[fd] < 0 || file < 0 || ::dup2(file, fd) < 0) std::abort();
            ::close(file);
        }
    }
    ~RedirectedStdio() {
        std::fflush(nullptr);
        for (int fd = 0; fd < 3; ++fd) {
            ::dup2(m_saved[fd], fd);
            ::close(m_saved[fd]);
        }
    }

private:
    int m_saved[3] = {-1, -1, -1};
};

// True while `pid` is a zombie child of this process. A pid that is gone, or already reused by a
// process that is not our child, counts as reaped.
bool is_our_zombie(pid_t pid) {
    std::string stat;
    try {
        stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::ios_base::failure&) {
        return false; // reaped between the open and the read, which then fails with "No such process"
    }
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return false;
    std::istringstream fields(stat.substr(close_paren + 1));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    return state == 'Z' && parent == ::getpid();
}

pid_t wait_for_pid_file(const fs::path& file) {
    pid_t pid = 0;
    eventually([&] {
        std::string text = read_text(file);
        if (text.empty() || text.back() != '\n') return false;
        pid = static_cast<pid_t>(std::stol(text));
        return true;
    });
    return pid;
}

} // namespace

TEST(ProcessStart, FindsTheProgramThroughPathOrByPath) {
    TempDir dir;
    write_file(dir.path() / "velko-probe", "#!/bin/sh\nprintf 'probe:%s' \"$1\"\n", fs::perms::owner_all);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);

    auto by_name = run_and_wait(captured({"velko-probe", "by name"}));
    auto by_path = run_and_wait(captured({(dir.path() / "velko-probe").string(), "by path"}));
    ::setenv("PATH", old_path.c_str(), 1);

    ASSERT_TRUE(by_name) << by_name.error();
    EXPECT_EQ(by_name->stdout_text, "probe:by name");
    EXPECT_EQ(by_name->exit_code, 0);
    ASSERT_TRUE(by_path) << by_path.error();
    EXPECT_EQ(by_path->stdout_text, "probe:by path");

    // A name with a slash is a path (relative to the working folder), never looked up in PATH.
    auto relative = run_and_wait(captured({"sub/velko-probe"}));
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error(), "No such file or directory");
}

TEST(ProcessStart, FailedStartGivesTheSystemText) {
    TempDir dir;
    write_file(dir.path() / "not-executable", "#!/bin/sh\nexit 0\n");
    // Runnable only by a shell, which must never be asked to step in.
    write_file(dir.path() / "no-interpreter", "echo started by a shell\n", fs::perms::owner_all);
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"missing name", {"velko-no-such-program-anywhere"}, "No such file or directory"},
        {"missing path", {(dir.path() / "missing").string()}, "No such file or directory"},
        {"not executable", {(dir.path() / "not-executable").string()}, "Permission denied"},
        {"a folder", {dir.path().string()}, "Permission denied"},
        {"a script without #!", {(dir.path() / "no-interpreter").string()}, "Exec format error"},
        {"empty vector", {}, "Invalid argument"},
        {"NUL in an argument", {"printf", std::string("a\0b", 3)}, "Invalid argument"},
        {"NUL in the program", {std::string("printf\0x", 8)}, "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto waited = run_and_wait(captured(c.argv));
        ASSERT_FALSE(waited);
        EXPECT_EQ(waited.error(), c.error);
        auto detached = spawn_detached(ProcessSpec{c.argv, Stdio::Discard, Stdio::Discard, Stdio::Discard});
        ASSERT_FALSE(detached);
        EXPECT_EQ(detached.error(), c.error);
    }
}

TEST(ProcessStdio, EachStreamGoesWhereItsModeSays) {
    // Every combination of the three modes on the three streams. The child copies its input to its
    // output, then writes "out" and "err"; printf into a closed stream would add an error message,
    // so exact texts also tell /dev/null from a closed descriptor.
    const Stdio modes[] = {Stdio::Inherit, Stdio::Discard, Stdio::Capture};
    const char* names[] = {"inherit", "discard", "capture"};
    for (Stdio in : modes) {
        for (Stdio out : modes) {
            for (Stdio err : modes) {
                SCOPED_TRACE(std::string("stdin ") + names[int(in)] + ", stdout " + names[int(out)] +
                             ", stderr " + names[int(err)]);
                TempDir dir;
                auto outcome = [&] {
                    RedirectedStdio redirect(dir.path(), "in\n");
                    return run_and_wait(
                        ProcessSpec{{"sh", "-c", "cat; printf out; printf err >&2"}, in, out, err});
                }();
                ASSERT_TRUE(outcome) << outcome.error();
                EXPECT_EQ(outcome->exit_code, 0);
                std::string stdout_expected = std::string(in == Stdio::Inherit ? "in\n" : "") + "out";
                EXPECT_EQ(outcome->stdout_text, out == Stdio::Capture ? stdout_expected : "");
                EXPECT_EQ(read_text(dir.path() / "out"), out == Stdio::Inherit ? stdout_expected : "");
                EXPECT_EQ(outcome->stderr_text, err == Stdio::Capture ? "err" : "");
                EXPECT_EQ(read_text(dir.path() / "err"), err == Stdio::Inherit ? "err" : "");
            }
        }
    }
}

TEST(ProcessStdio, OnlyTheStandardStreamsReachTheChild) {
    // Descriptors opened without close-on-exec, as a careless library would.
    int file = ::open("/dev/null", O_RDONLY);
    int ends[2];
    ASSERT_GE(file, 0);
    ASSERT_EQ(::pipe(ends), 0);

    auto outcome = run_and_wait(captured({"sh", "-c", "ls /proc/$$/fd"}));
    ::close(file);
    ::close(ends[0]);
    ::close(ends[1]);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->stdout_text, "0\n1\n2\n");
}

TEST(ProcessStdio, StandardStreamsClosedInTheParent) {
    // With the parent's input and output closed, new pipes land on descriptors 0 and 1, where the
    // set-up of another stream in the child could overwrite them before they are used.
    int saved_in = ::dup(0);
    int saved_out = ::dup(1);
    std::fflush(nullptr);
    ::close(0);
    ::close(1);
    const std::vector<std::string> argv = {"sh", "-c", "printf out; printf err >&2"};
    auto all_captured = run_and_wait(ProcessSpec{argv, Stdio::Capture, Stdio::Capture, Stdio::Capture});
    auto error_captured = run_and_wait(ProcessSpec{argv, Stdio::Inherit, Stdio::Discard, Stdio::Capture});
    ::dup2(saved_in, 0);
    ::dup2(saved_out, 1);
    ::close(saved_in);
    ::close(saved_out);
    ASSERT_TRUE(all_captured) << all_captured.error();
    EXPECT_EQ(all_captured->stdout_text, "out");
    EXPECT_EQ(all_captured->stderr_text, "err");
    ASSERT_TRUE(error_captured) << error_captured.error();
    EXPECT_EQ(error_captured->stderr_text, "err");
}

TEST(ProcessOutput, BothPipesAreReadToTheirEnd) {
    // The child fills standard error far past a pipe's buffer before it writes anything to
    // standard output, then the other way round: a reader that drains one pipe at a time stalls
    // it. The time-out only turns such a stall into a failure instead of a hang.
    constexpr int size = 4 << 20;
    const char* script = "import sys\n"
                         "n = int(sys.argv[1])\n"
                         "sys.stderr.buffer.write(b'e' * n); sys.stderr.flush()\n"
                         "sys.stdout.buffer.write(b'o' * n); sys.stdout.flush()\n"
                         "sys.stderr.buffer.write(b'E' * n)\n";
    auto outcome = run_and_wait(
        captured({"timeout", "-s", "KILL", "60", "python3", "-c", script, std::to_string(size)}));
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->exit_code, 0) << "stalled and killed";
    EXPECT_EQ(outcome->stdout_text, std::string(size, 'o'));
    EXPECT_EQ(outcome->stderr_text, std::string(size, 'e') + std::string(size, 'E'));

    // A grandchild that keeps the pipe open after the child has ended is read to its end as well.
    auto late = run_and_wait(captured({"sh", "-c", "(sleep 0.2; printf late) & printf early"}));
    ASSERT_TRUE(late) << late.error();
    EXPECT_EQ(late->stdout_text, "earlylate");
}

TEST(ProcessExit, CodesAndSignals) {
    struct Case {
        const char* script;
        std::optional<int> exit_code;
        std::optional<int> signal;
    };
    const Case cases[] = {
        {"exit 0", 0, std::nullopt},
        {"exit 3", 3, std::nullopt},
        {"exit 255", 255, std::nullopt},
        {"kill -TERM $$", std::nullopt, SIGTERM},
        {"kill -KILL $$", std::nullopt, SIGKILL},
        {"kill -SEGV $$", std::nullopt, SIGSEGV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto outcome = run_and_wait(captured({"sh", "-c", c.script}));
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(outcome->exit_code, c.exit_code);
        EXPECT_EQ(outcome->signal, c.signal);
    }
}

TEST(ProcessSession, AChildOfItsOwnSessionLeadsItAndItsGroup) {
    // The child's process id, session and process group, from its own stat line.
    const char* script = "set -- $(cut -d' ' -f5,6 /proc/$$/stat); echo $$ $2 $1";
    for (Session session : {Session::Starters, Session::OwnSession}) {
        auto request = captured({"sh", "-c", script});
        request.session = session;
        auto outcome = run_and_wait(request);
        ASSERT_TRUE(outcome) << outcome.error();
        int pid = 0, sid = 0, group = 0;
        ASSERT_EQ(std::sscanf(outcome->stdout_text.c_str(), "%d %d %d", &pid, &sid, &group), 3);
        if (session == Session::OwnSession) {
            EXPECT_EQ(sid, pid);
            EXPECT_EQ(group, pid);
        } else {
            EXPECT_EQ(sid, ::getsid(0));
            EXPECT_EQ(group, ::getpgrp());
        }
    }
}

TEST(ProcessSignals, ChildStartsWithDefaultsWhateverTheParentSet) {
    // The parent ignores SIGPIPE (as GUI processes do) and the starting thread blocks SIGUSR1.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t blocked;
    sigset_t old_mask;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);

    auto outcome = run_and_wait(captured({"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"}));
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_TRUE(outcome) << outcome.error();
    // Masks in hexadecimal, bit n-1 for signal n. glibc itself has its child ignore the two
    // real-time signals it keeps for its own use, so only the signals set here are looked at.
    unsigned long long blocked_mask = 0;
    unsigned long long ignored_mask = 0;
    ASSERT_EQ(
        std::sscanf(outcome->stdout_text.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked_mask, &ignored_mask),
        2)
        << outcome->stdout_text;
    EXPECT_EQ(blocked_mask, 0U) << "signals still blocked";
    EXPECT_EQ(ignored_mask & (1ULL << (SIGPIPE - 1)), 0U) << "SIGPIPE still ignored";
}

TEST(ProcessDetach, LeavesNoZombie) {
    TempDir dir;
    constexpr int children = 8;
    for (int i = 0; i < children; ++i) {
        auto pid_file = dir.path() / ("pid" + std::to_string(i));
        auto started = spawn_detached(ProcessSpec{{"sh", "-c", "echo $$ > \"$1\"", "sh", pid_file.string()},
                                                  Stdio::Discard,
                                                  Stdio::Discard,
                                                  Stdio::Discard});
        ASSERT_TRUE(started) << started.error();
    }
    for (int i = 0; i < children; ++i) {
        pid_t pid = wait_for_pid_file(dir.path() / ("pid" + std::to_string(i)));
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(eventually([&] { return !is_our_zombie(pid); })) << "pid " << pid << " stays a zombie";
    }
}

TEST(ProcessDetach, RunsOnItsOwnAndOutlivesTheCall) {
    // The call returns while the child still waits for its go-ahead, so it cannot have waited.
    TempDir dir;
    auto go = dir.path() / "go";
    auto done = dir.path() / "done";
    auto started =
        spawn_detached(ProcessSpec{{"sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; : > \"$2\"",
                                    "sh", go.string(), done.string()},
                                   Stdio::Capture,
                                   Stdio::Discard,
                                   Stdio::Discard});
    ASSERT_TRUE(started) << started.error();
    EXPECT_FALSE(fs::exists(done));
    write_file(go, "");
    EXPECT_TRUE(eventually([&] { return fs::exists(done); }));
}

TEST(ProcessDetach, RefusesCapturedOutput) {
    for (auto [out, err] :
         {std::pair{Stdio::Capture, Stdio::Discard}, std::pair{Stdio::Discard, Stdio::Capture}}) {
        auto started = spawn_detached(ProcessSpec{{"true"}, Stdio::Discard, out, err});
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), "a detached child's output cannot be captured");
    }
}

TEST(ProcessDetach, DoesNotDisturbOtherWaits) {
    // A waiter that reaped any child (wait(-1), SIGCHLD ignored) would take the status meant for
    // the run_and_wait calls below, which would then fail with "No child processes".
    std::atomic<bool> stop = false;
    std::thread spawner([&] {
        while (!stop) {
            (void)spawn_detached(ProcessSpec{{"true"}, Stdio::Discard, Stdio::Discard, Stdio::Discard});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int i = 0; i < 20; ++i) {
        auto outcome = run_and_wait(captured({"sh", "-c", "sleep 0.02; exit 7"}));
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(outcome->exit_code, 7);
    }
    stop = true;
    spawner.join();

    struct sigaction current {};
    ::sigaction(SIGCHLD, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

TEST(ProcessThreads, ConcurrentRunsKeepTheirOwnOutput) {
    constexpr int threads = 8;
    constexpr int runs = 25;
    std::vector<std::string> failures(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &failures] {
            for (int r = 0; r < runs; ++r) {
                std::string tag = std::to_string(t) + "/" + std::to_string(r);
                auto outcome =
                    run_and_wait(captured({"sh", "-c", "printf %s \"$1\"; printf %s \"$1\" >&2", "sh", tag}));
                if (!outcome)
                    failures[t] += outcome.error() + "; ";
                else if (outcome->stdout_text != tag || outcome->stderr_text != tag)
                    failures[t] += tag + " got " + outcome->stdout_text + "|" + outcome->stderr_text + "; ";
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
}
