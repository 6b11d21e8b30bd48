// What every sign-in test of the app side starts from: a sign-in directory of its own
// (VELKO_SIGNIN_DIR), shared sign-in on, the in-memory credential store in place of the Secret
// Service, and standard error captured for the sign-in log lines.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "velko/framework/runtime.hpp"
#include "velko/signin/record.hpp"
#include "velko/signin/signin_dir.hpp"
#include "velko/signin/vault.hpp"

// Runs `job` where the shell runs the sign-in jobs, on the framework's blocking pool, and gives its
// result.
template <class Job> auto on_blocking_pool(Job job) {
    std::promise<decltype(job())> done;
    auto result = done.get_future();
    velko::framework::Runtime::shared().spawn_blocking(
        velko::framework::Task([&] { done.set_value(job()); }));
    return result.get();
}

class SigninEnv : public testing::Test {
protected:
    void SetUp() override {
        m_env.set("VELKO_SIGNIN_DIR", m_dir.path().string());
        m_env.set("VELKO_SHARED_SIGNIN", std::nullopt);
        m_previous = velko::signin::set_credential_store(m_store);
    }
    void TearDown() override { velko::signin::set_credential_store(m_previous); }

    const std::filesystem::path& dir() const { return m_dir.path(); }

    // A valid record's text, stored as another shell would have written it.
    static std::string record_text(std::string_view user = "user-1",
                                   std::string_view refresh = "refresh-token-0123456789") {
        return velko::signin::SharedRecord::create(user, refresh)->to_json();
    }
    void store(std::string text) { m_store->put(velko::signin::vault_target(), std::move(text)); }
    std::optional<std::string> stored() const { return m_store->get(velko::signin::vault_target()); }
    std::optional<velko::signin::SharedRecord> stored_record() const {
        auto text = stored();
        return text ? velko::signin::SharedRecord::parse(*text) : std::nullopt;
    }

    void set_marker(std::string_view text) { write_text(m_dir / "signed-out-at", text); }
    bool lock_file_exists() const { return std::filesystem::exists(m_dir / "device.lock"); }

    // Every sign-in log line written while `body` ran, each without its line feed.
    template <class Body> static std::vector<std::string> log_lines_of(Body&& body) {
        testing::internal::CaptureStderr();
        body();
        std::string text = testing::internal::GetCapturedStderr();
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (line.starts_with("[velko-signin] ")) lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }

    ScopedEnv m_env;
    TempDir m_dir;
    std::shared_ptr<velko::signin::MemoryCredentialStore> m_store =
        std::make_shared<velko::signin::MemoryCredentialStore>();
    std::shared_ptr<velko::signin::CredentialStore> m_previous;
};
