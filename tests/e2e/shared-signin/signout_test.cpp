// shared_sign_out in each case of its table: the in-memory credential store, a real sign-in directory
// and the loopback mock of the vendor's logout endpoint, on a port of each test's own.
#include "velko/signin/signout.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.hpp"
#include "mock_client.hpp"
#include "velko/signin/signin_dir.hpp"
#include "vendor_mock.hpp"

namespace velko::signin {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using test::VendorMock;

// The credential store is swapped for the whole process, so every shared_sign_out here works on
// m_store and the user's keyring is left alone. The directory and the mock are new for each test.
class SignOutTest : public testing::Test {
protected:
    void SetUp() override { m_previous = set_credential_store(m_store); }
    // Puts back the store that SetUp replaced, so that later tests in the same process do not go
    // on using this one.
    void TearDown() override { set_credential_store(m_previous); }

    void store_record() {
        auto record = SharedRecord::create("alice", "refresh-token-0123456789");
        // An ASSERT in a helper leaves only the helper; the test that called it runs on, without a
        // stored record.
        ASSERT_TRUE(record);
        m_store->put(m_target, record->to_json());
    }

    // Not created by the fixture. Tests that need something in it beforehand create it themselves;
    // the others leave that to the sign-out.
    std::filesystem::path dir() const { return m_tmp / "signin"; }
    // The sign-in context of the directory, its client on the mock.
    SigninContext context(HttpClientSettings settings) const {
        // Only the HTTP client is replaced; everything else in the context stays as
        // make_signin_context set it for this directory.
        SigninContext context = make_signin_context(dir());
        context.http = client_with(std::move(settings));
        return context;
    }
    SigninContext context() const { return context(mock_settings(m_mock)); }

    std::vector<test::ReceivedRequest> logout_requests() {
        std::vector<test::ReceivedRequest> logouts;
        for (auto& request : m_mock.requests()) {
            // A call to another path fails here and is still added to the list, so it also upsets
            // the callers' counts.
            EXPECT_EQ(request.path, "/api/auth/logout") << "no other call is made";
            logouts.push_back(std::move(request));
        }
        return logouts;
    }

    // Takes the time from just before the sign-out: the marker has to lie between that and now,
    // and the file has to hold just the decimal number and a line feed. It does not fit a test
    // whose earlier marker is ahead of the clock, where the new one exceeds now.
    void expect_marker_advanced(std::int64_t before) {
        std::int64_t marker = read_signed_out_at(dir());
        EXPECT_GE(marker, before);
        EXPECT_LE(marker, now_millis());
        EXPECT_EQ(read_text(dir() / "signed-out-at"), std::to_string(marker) + "\n");
    }

    VendorMock m_mock;
    std::shared_ptr<MemoryCredentialStore> m_store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<CredentialStore> m_previous;
    VaultTarget m_target = vault_target();
    TempDir m_tmp;
};

TEST_F(SignOutTest, StoredRecordTellsTheLogoutEndpointWhateverItAnswers) {
    struct Case {
        const char* name;
        json reply;
    };
    // Success, refusal, server error, endless reply and lost connection all have to end alike:
    // telling the endpoint is an attempt, and its outcome does not hold up the local sign-out.
    const std::vector<Case> cases = {
        {"200", {{"status", 200}, {"json", {{"ok", true}}}}},
        {"401", {{"status", 401}, {"body", "no"}}},
        {"500", {{"status", 500}, {"body", "down"}}},
        {"a reply that never ends", {{"mode", "endless-body"}}},
        {"no reply at all", {{"mode", "close"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the mock starts afresh. The directory keeps the marker of the row before, so from
        // the second row on an existing marker is advanced.
        m_mock.reset();
        store_record();
        m_mock.reply("/api/auth/logout", c.reply);
        auto before = now_millis();
        auto removed = shared_sign_out(context());
        ASSERT_TRUE(removed);
        // Two separate answers: the outer result says that the sign-out went through, the inner
        // value that a record was there.
        EXPECT_TRUE(*removed);
        EXPECT_FALSE(m_store->get(m_target));
        expect_marker_advanced(before);
        // The lock file is gone again, so the next sign-out can take it.
        EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));

        auto logouts = logout_requests();
        ASSERT_EQ(logouts.size(), 1u);
        EXPECT_EQ(logouts[0].method, "POST");
        // Compared as text, so the order of the members counts as well as their values.
        EXPECT_EQ(logouts[0].body, R"({"everywhere":true,"refreshToken":"refresh-token-0123456789"})");
        EXPECT_EQ(logouts[0].header("Content-Type"), "application/json");
        EXPECT_EQ(logouts[0].header("User-Agent"), "VelkoDesktop-Signin/0.1.0");
    }
}

TEST_F(SignOutTest, AnUnreachableEndpointWaitsForTheTimeOutAndStillSignsOut) {
    store_record();
    m_mock.reply("/api/auth/logout", {{"mode", "no-head"}});
    HttpClientSettings settings = mock_settings(m_mock);
    settings.head_timeout = 500ms;
    auto start = std::chrono::steady_clock::now();
    auto removed = shared_sign_out(context(settings));
    // Measured before the other checks, right after the call. With the 50 ms of slack at least 450
    // ms must have passed, which shows that the call did wait for the head.
    EXPECT_GE(std::chrono::steady_clock::now() - start, settings.head_timeout - deadline_slack);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(m_store->get(m_target));
    EXPECT_GT(read_signed_out_at(dir()), 0);
}

TEST_F(SignOutTest, WithoutARecordNothingIsSentButTheEntryGoesAndTheMarkerAdvances) {
    // The empty optional comes first, while the new store still holds nothing; the second round
    // puts in a text that cannot be parsed as a record. Neither yields a refresh token, so there
    // is nothing to tell the endpoint.
    for (std::optional<std::string> stored :
         {std::optional<std::string>(), std::optional<std::string>("not a record")}) {
        SCOPED_TRACE(stored ? "a text that is no record" : "no entry");
        m_mock.reset();
        if (stored) m_store->put(m_target, *stored);
        auto before = now_millis();
        auto removed = shared_sign_out(context());
        ASSERT_TRUE(removed);
        // False is still a success: no record was found, yet the sign-out is complete. A text that
        // is no record is removed all the same.
        EXPECT_FALSE(*removed);
        EXPECT_FALSE(m_store->get(m_target));
        expect_marker_advanced(before);
        EXPECT_TRUE(logout_requests().empty());
    }
}

TEST_F(SignOutTest, AnUnreadableStoreChangesNothing) {
    store_record();
    m_store->fail_reads(true);
    auto removed = shared_sign_out(context());
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), SigninOutcome::NoVault);
    // get still answers while reads are set to fail, so the test can see that the entry is
    // untouched.
    EXPECT_TRUE(m_store->get(m_target));
    EXPECT_FALSE(std::filesystem::exists(dir() / "signed-out-at"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));
    EXPECT_TRUE(logout_requests().empty());
}

TEST_F(SignOutTest, AnUndeletableEntryHasToldTheEndpointButLeavesTheMarker) {
    store_record();
    // With the unreadable store above, this shows the order of the steps: read, tell the endpoint,
    // remove the entry, advance the marker. A failure stops the steps after it but does not undo
    // those before, so one logout request has gone out here.
    m_store->fail_removes(true);
    auto removed = shared_sign_out(context());
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), SigninOutcome::NoVault);
    EXPECT_TRUE(m_store->get(m_target));
    EXPECT_FALSE(std::filesystem::exists(dir() / "signed-out-at"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));
    EXPECT_EQ(logout_requests().size(), 1u);
}

TEST_F(SignOutTest, AHeldLockIsBusyAndChangesNothing) {
    store_record();
    std::filesystem::create_directories(dir());
    write_text(dir() / "device.lock", "999999\n"); // fresh: another shell holds it
    SigninContext waiting = context();
    waiting.lock_wait = 500ms; // the real wait is checked without a lock holder
    auto start = std::chrono::steady_clock::now();
    auto removed = shared_sign_out(waiting);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), SigninOutcome::Busy);
    // No slack is allowed here, unlike for the HTTP deadlines: the full 500 ms must have passed.
    EXPECT_GE(elapsed, waiting.lock_wait);
    EXPECT_TRUE(m_store->get(m_target));
    // The other holder's lock file keeps its text, so giving up neither removes nor overwrites it.
    EXPECT_EQ(read_text(dir() / "device.lock"), "999999\n");
    EXPECT_FALSE(std::filesystem::exists(dir() / "signed-out-at"));
    EXPECT_TRUE(logout_requests().empty());
}

TEST_F(SignOutTest, TheNewMarkerIsAboveAMarkerInTheFuture) {
    std::filesystem::create_directories(dir());
    // One hour ahead, in milliseconds, as if the clock had been set back since the last sign-out.
    std::int64_t ahead = now_millis() + 3600 * 1000;
    write_text(dir() / "signed-out-at", std::to_string(ahead) + "\n");
    ASSERT_TRUE(shared_sign_out(context()));
    // The marker has to grow with each sign-out even if the clock does not: with the clock at
    // 1000000 the old marker is 4600000 and the new one 4600001. No record is stored here, as the
    // marker advances without one.
    EXPECT_EQ(read_signed_out_at(dir()), ahead + 1);
}

TEST_F(SignOutTest, AMarkerThatCannotBeWrittenLeavesTheSignOutStanding) {
    store_record();
    // Writing the marker is the last step, and its failure is not reported: the record is already
    // gone, so the sign-out counts as done.
    std::filesystem::create_directories(dir() / "signed-out-at"); // a directory in the marker's place
    auto removed = shared_sign_out(context());
    ASSERT_TRUE(removed);
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(m_store->get(m_target));
    EXPECT_TRUE(std::filesystem::is_directory(dir() / "signed-out-at"));
}

TEST_F(SignOutTest, TheMarkerIsNotWrittenThroughASymbolicLink) {
    std::filesystem::create_directories(dir());
    write_text(m_tmp / "victim", "keep\n");
    // The link leads out of the sign-in directory. Opening the marker's path for writing in the
    // plain way would follow it and overwrite the file there.
    std::filesystem::create_symlink(m_tmp / "victim", dir() / "signed-out-at");
    ASSERT_TRUE(shared_sign_out(context()));
    EXPECT_EQ(read_text(m_tmp / "victim"), "keep\n");
}

TEST_F(SignOutTest, CreatesAMissingDirectoryPrivately) {
    ASSERT_TRUE(shared_sign_out(context()));
    struct stat info {};
    ASSERT_EQ(::stat(dir().c_str(), &info), 0);
    // The mask drops the file type but keeps the set-id and sticky bits along with the
    // permissions, so the mode has to be exactly 0700: access for the owner and nobody else.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_GT(read_signed_out_at(dir()), 0);
}

} // namespace
} // namespace velko::signin
