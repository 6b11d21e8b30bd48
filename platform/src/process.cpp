#include "velko/platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

#include "velko/platform/os_error.hpp"
#include "velko/platform/unique_fd.hpp"

extern char** environ;

namespace velko::platform {

namespace {

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

// A pipe end that landed on 0, 1 or 2 (the parent runs with a standard stream closed) would be
// overwritten by another stream's dup2 in the child before it is used, so both ends are kept at 3
// or above.
Result<UniqueFd> above_standard_streams(UniqueFd fd) {
    if (fd.get() > STDERR_FILENO) return fd;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return fail(os_error_text(errno));
    return UniqueFd(moved);
}

Result<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    UniqueFd read_raw(ends[0]);
    UniqueFd write_raw(ends[1]);
    auto read_end = above_standard_streams(std::move(read_raw));
    if (!read_end) return fail(read_end.error());
    auto write_end = above_standard_streams(std::move(write_raw));
    if (!write_end) return fail(write_end.error());
    return Pipe{std::move(*read_end), std::move(*write_end)};
}

// Owns one of posix_spawn's two set-up objects.
template <class T, int (*init)(T*), int (*destroy)(T*)> class SpawnObject {
public:
    SpawnObject() { m_ok = init(&m_object) == 0; }
    ~SpawnObject() {
        if (m_ok) destroy(&m_object);
    }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;

    bool ok() const { return m_ok; }
    T* get() { return &m_object; }

private:
    T m_object{};
    bool m_ok = false;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                ::posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

struct Started {
    pid_t pid = -1;
    UniqueFd stdout_read; // set when standard output is captured
    UniqueFd stderr_read;
};

// Sets up one standard stream of the child. The parent's end of a captured output pipe goes to
// `parent_end`; the child's end is kept in `child_end` until the spawn has copied it.
Result<void> add_stream(FileActions& actions, int target, Stdio mode, UniqueFd& child_end,
                        UniqueFd& parent_end) {
    int rc = 0;
    switch (mode) {
    case Stdio::Inherit:
        break;
    case Stdio::Discard:
        rc = ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                                target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        break;
    case Stdio::Capture: {
        auto pipe = make_pipe();
        if (!pipe) return fail(pipe.error());
        if (target == STDIN_FILENO) {
            // Nobody ever writes: dropping the write end now gives the child an empty input.
            child_end = std::move(pipe->read_end);
        } else {
            child_end = std::move(pipe->write_end);
            parent_end = std::move(pipe->read_end);
        }
        rc = ::posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), target);
        break;
    }
    }
    if (rc != 0) return fail(os_error_text(rc));
    return {};
}

Result<Started> start(const ProcessSpec& request) {
    if (request.argv.empty()) return fail(os_error_text(EINVAL));
    std::vector<char*> argv;
    argv.reserve(request.argv.size() + 1);
    for (const std::string& argument : request.argv) {
        // The child would see the argument cut short at the NUL: refuse rather than pass another text.
        if (argument.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) return fail(os_error_text(ENOMEM));

    Started started;
    UniqueFd child_ends[3];
    UniqueFd unused_parent_end;
    const Stdio modes[3] = {request.stdin_mode, request.stdout_mode, request.stderr_mode};
    UniqueFd* parent_ends[3] = {&unused_parent_end, &started.stdout_read, &started.stderr_read};
    for (int stream = 0; stream < 3; ++stream) {
        auto added = add_stream(actions, stream, modes[stream], child_ends[stream], *parent_ends[stream]);
        if (!added) return fail(added.error());
    }
    // Close-on-exec alone is not enough: a descriptor that another thread (or a library) opened
    // without it would reach the child, and a leaked pipe end keeps some reader waiting forever.
    if (int rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1); rc != 0)
        return fail(os_error_text(rc));

    // The child would inherit the starting thread's signal mask and the parent's ignored signals
    // (a GUI process commonly ignores SIGPIPE); programs expect neither.
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    if (int rc = ::posix_spawnattr_setsigmask(attributes.get(), &none); rc != 0)
        return fail(os_error_text(rc));
    if (int rc = ::posix_spawnattr_setsigdefault(attributes.get(), &all); rc != 0)
        return fail(os_error_text(rc));
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.session == Session::OwnSession) flags |= POSIX_SPAWN_SETSID;
    if (int rc = ::posix_spawnattr_setflags(attributes.get(), flags); rc != 0) return fail(os_error_text(rc));

    // glibc reports a failed exec (a missing program, no permission) here, not through the child.
    if (int rc = ::posix_spawnp(&started.pid, argv[0], actions.get(), attributes.get(), argv.data(), environ);
        rc != 0)
        return fail(os_error_text(rc));
    return started;
}

Result<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(os_error_text(errno));
    }
    return status;
}

// Reads both captured outputs until every writer has closed them. Returns the first read error;
// the pipes are then dropped, which may end the child by SIGPIPE, so that the wait below still ends.
Result<void> drain(Started& started, ProcessOutcome& outcome) {
    UniqueFd* sources[2] = {&started.stdout_read, &started.stderr_read};
    std::string* sinks[2] = {&outcome.stdout_text, &outcome.stderr_text};
    char buffer[65536];
    for (;;) {
        pollfd fds[2];
        int which[2];
        nfds_t count = 0;
        for (int i = 0; i < 2; ++i) {
            if (!*sources[i]) continue;
            fds[count] = pollfd{sources[i]->get(), POLLIN, 0};
            which[count] = i;
            ++count;
        }
        if (count == 0) return {};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        for (nfds_t k = 0; k < count; ++k) {
            if (fds[k].revents == 0) continue;
            int i = which[k];
            ssize_t got = ::read(sources[i]->get(), buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0) {
                sources[i]->reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                return fail(os_error_text(errno));
            }
        }
    }
}

} // namespace

Result<ProcessOutcome> run_and_wait(const ProcessSpec& request) {
    auto started = start(request);
    if (!started) return fail(started.error());

    ProcessOutcome outcome;
    auto drained = drain(*started, outcome);
    started->stdout_read.reset();
    started->stderr_read.reset();
    auto status = wait_for(started->pid);
    if (!drained) return fail(drained.error());
    if (!status) return fail(status.error());

    if (WIFEXITED(*status))
        outcome.exit_code = WEXITSTATUS(*status);
    else if (WIFSIGNALED(*status))
        outcome.signal = WTERMSIG(*status);
    return outcome;
}

// Each detached child gets a thread of its own that waits for that one process id. The other ways
// to avoid a zombie break other code in the process: SIGCHLD set to SIG_IGN or a waitpid(-1) loop
// steal the statuses of children that others wait for, and a double fork runs code between fork
// and exec that is unsafe in a threaded process. The thread is made before the child, so that a
// thread that cannot be made fails the call instead of leaving an unreaped child.
Result<void> spawn_detached(const ProcessSpec& request) {
    if (request.stdout_mode == Stdio::Capture || request.stderr_mode == Stdio::Capture)
        return fail("a detached child's output cannot be captured");

    std::promise<pid_t> child;
    std::future<pid_t> child_pid = child.get_future();
    try {
        std::thread([child_pid = std::move(child_pid)]() mutable {
            pid_t pid = -1;
            try {
                pid = child_pid.get();
            } catch (const std::future_error&) {
                return; // the start below threw before it handed over a child
            }
            if (pid > 0) (void)wait_for(pid);
        }).detach();
    } catch (const std::system_error& error) {
        return fail(os_error_text(error.code().value()));
    } catch (const std::bad_alloc&) {
        return fail(os_error_text(ENOMEM));
    }

    auto started = start(request);
    child.set_value(started ? started->pid : -1);
    if (!started) return fail(started.error());
    return {};
}

} // namespace velko::platform
