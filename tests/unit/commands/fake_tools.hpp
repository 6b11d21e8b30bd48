// The fakes of the outside programs (which, spd-say, xdg-open, cmd) first on PATH for as long as
// this lives, each logging its argument vector.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

using Argv = std::vector<std::string>;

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
    // Detached runs log when they get to it: waits, boundedly, for `count` calls.
    std::vector<Argv> calls_once(std::size_t count) const {
        for (int i = 0; i < 400 && calls().size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return calls();
    }
    void forget() const { std::filesystem::remove(m_log); }

private:
    std::filesystem::path m_log;
    std::string m_old_path;
};
