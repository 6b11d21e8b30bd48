// The fakes of the outside programs (which, spd-say, xdg-open, cmd) first on PATH for as long as
// this lives, each logging its argument vector.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "eventually.hpp"

using Argv = std::vector<std::string>;

// Looks without reaping (WNOWAIT): each child's own waiter still takes its status.
inline bool no_child_left() {
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

class FakeTools {
public:
    explicit FakeTools(const std::filesystem::path& log) : m_log(log) {
        const char* path = std::getenv("PATH");
        m_old_path = path ? path : "";
        ::setenv("PATH", (std::string(VELKO_FAKE_BIN) + ":" + m_old_path).c_str(), 1);
        ::setenv("VELKO_FAKE_LOG", m_log.c_str(), 1);
        ::setenv("VELKO_FAKE_WHICH_OK", "spd-say", 1);
    }
    ~FakeTools() {
        ::setenv("PATH", m_old_path.c_str(), 1);
        ::unsetenv("VELKO_FAKE_LOG");
        ::unsetenv("VELKO_FAKE_WHICH_OK");
    }
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;

    // Every logged call as the tool's name followed by its arguments, in the order they came.
    std::vector<Argv> calls() const {
        std::vector<Argv> all;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);) {
            auto record = nlohmann::json::parse(line);
            Argv argv{record["tool"].get<std::string>()};
            for (const auto& arg : record["args"])
                argv.push_back(arg.get<std::string>());
            all.push_back(std::move(argv));
        }
        return all;
    }
    // The calls once no child of this process runs any more. A detached run logs when it gets to it,
    // but always before it ends, so the log is then whole: a call too many shows as surely as one
    // too few. Waits, boundedly, for the children to end.
    std::vector<Argv> calls_when_done() const {
        EXPECT_TRUE(eventually(no_child_left)) << "a child process is still there";
        return calls();
    }
    void forget() const { std::filesystem::remove(m_log); }

private:
    std::filesystem::path m_log;
    std::string m_old_path;
};
