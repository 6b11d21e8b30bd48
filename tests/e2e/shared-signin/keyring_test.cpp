// The Secret Service store against a real gnome-keyring-daemon (run under tests/support/keyring-session),
// and against a session without one.
#include "velko/signin/signout.hpp"
#include "velko/signin/vault.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace velko::signin {
namespace {

// Runs a command through the shell (test code only) with the input on its standard input, and gives
// what it printed.
std::string run(const std::string& command, const std::string& input = "") {
    std::string output;
    // A popen pipe goes one way only, so an empty input selects reading. With input given, the
    // command's output is not captured and the result is empty. The exit status is not passed on
    // in either case, so callers have to check the effect of a command.
    if (input.empty()) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return output;
        char buffer[4096];
        std::size_t n;
        // Appended by length, so NUL bytes and other binary output survive.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    } else {
        FILE* pipe = ::popen(command.c_str(), "w");
        if (pipe == nullptr) return output;
        // Closing the pipe afterwards gives the command its end of input and waits for it to
        // finish, so a stored secret is in place when run returns.
        std::fwrite(input.data(), 1, input.size(), pipe);
        ::pclose(pipe);
    }
    return output;
}

class SecretServiceTest : public testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        // Never against a user's own keyring: these tests delete the shared entry.
        if (std::getenv("VELKO_KEYRING_SESSION") == nullptr)
            GTEST_SKIP() << "needs the private Secret Service of tests/support/keyring-session";
        // The tests share one entry in the store, so each begins by clearing what an earlier one
        // left. This works on an empty store too, as deleting nothing succeeds.
        vault_delete(m_target).value();
    }

    std::string lookup() {
        return run("secret-tool lookup service '" + m_target.service + "' username shared");
    }
    // The items that hold the entry's attributes, as secret-tool lists them.
    std::string search() {
        // Standard error is joined in, so the text holds whatever secret-tool prints on either
        // stream.
        return run("secret-tool search --all service '" + m_target.service + "' username shared 2>&1");
    }

    VaultTarget m_target = vault_target();
};

TEST_F(SecretServiceTest, WritesReadsReplacesAndDeletes) {
    // Opened once and kept: the same entry object has to see the later writes and the delete, so
    // its reads go to the store each time.
    auto entry = open_vault_entry(m_target);
    ASSERT_TRUE(entry);
    // The result has two layers: the outer one tells whether the read worked, the inner one
    // whether there is an entry. An empty store is a successful read with nothing in it.
    auto none = entry->read();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);

    ASSERT_TRUE(vault_write(m_target, "first text"));
    // The last two bytes are one non-ASCII character in UTF-8, which shows that the text comes
    // back byte for byte.
    ASSERT_TRUE(vault_write(m_target, "second text \xC3\xBC"));
    auto read = entry->read();
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, "second text \xC3\xBC");

    // The mapping that other Secret Service clients see.
    EXPECT_EQ(lookup(), "second text \xC3\xBC");
    std::string items = search();
    EXPECT_NE(items.find("label = shared." + m_target.service), std::string::npos) << items;
    EXPECT_NE(items.find("schema = org.freedesktop.Secret.Generic"), std::string::npos) << items;
    EXPECT_NE(items.find("attribute.username = shared"), std::string::npos) << items;
    // Each listed item has one "label = " line, so counting these counts the items. Searching on
    // from at + 1 keeps the same hit from being found again.
    std::size_t count = 0;
    for (std::size_t at = items.find("label = "); at != std::string::npos;
         at = items.find("label = ", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << "writing twice keeps one entry";

    ASSERT_TRUE(vault_delete(m_target));
    auto gone = entry->read();
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
    EXPECT_TRUE(vault_delete(m_target)) << "deleting nothing succeeds";
}

TEST_F(SecretServiceTest, KeepsToTheSizeLimit) {
    // The limit is inclusive and counts bytes: 1280 are stored, 1281 are refused. The different
    // letters tell the old entry from a cut-off new one.
    std::string longest(1280, 'a');
    ASSERT_TRUE(vault_write(m_target, longest));
    EXPECT_FALSE(vault_write(m_target, std::string(1281, 'b')));
    auto read = open_vault_entry(m_target)->read();
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, longest) << "the old entry stays";
}

TEST_F(SecretServiceTest, ReadsReplacesAndRemovesAnotherWritersEntry) {
    // Another of the vendor's shells names the generic schema; secret-tool and other bindings name none.
    for (std::string schema : {" xdg:schema org.freedesktop.Secret.Generic", ""}) {
        SCOPED_TRACE(schema.empty() ? "no schema name" : "the generic schema");
        run("secret-tool store --label='written elsewhere' service '" + m_target.service +
                "' username shared" + schema,
            "foreign text");
        auto read = open_vault_entry(m_target)->read();
        ASSERT_TRUE(read && *read);
        EXPECT_EQ(**read, "foreign text");
        // The write has to find the foreign item by service and username whatever its schema, or a
        // second item would appear beside it.
        ASSERT_TRUE(vault_write(m_target, "own text"));
        EXPECT_EQ(lookup(), "own text");
        read = open_vault_entry(m_target)->read();
        ASSERT_TRUE(read && *read);
        EXPECT_EQ(**read, "own text");
        std::string items = search();
        EXPECT_EQ(items.find("written elsewhere"), std::string::npos)
            << "replaced, not kept beside: " << items;

        // Stored again because the write above has replaced the first foreign item, and the delete
        // is to be tried on one too.
        run("secret-tool store --label='written elsewhere' service '" + m_target.service +
                "' username shared" + schema,
            "foreign text");
        ASSERT_TRUE(vault_delete(m_target));
        EXPECT_EQ(search().find("label = "), std::string::npos) << "removed: " << search();
    }
}

TEST_F(SecretServiceTest, ASecretThatIsNotTextIsAnError) {
    // The byte 0xFF cannot occur in UTF-8, so the secret is not valid text.
    run("secret-tool store --label=binary service '" + m_target.service +
            "' username shared xdg:schema org.freedesktop.Secret.Generic",
        "\xFF\xFE\xFD");
    // Needed because run does not report a failed command; without the item, the error expected
    // below would not be tested.
    ASSERT_NE(search().find("label = binary"), std::string::npos) << "secret-tool stored the bytes";
    auto read = open_vault_entry(m_target)->read();
    ASSERT_FALSE(read) << "not text: an error, not no entry";
    EXPECT_FALSE(read_shared_record(m_target)) << "and an error for the record reader too";
}

TEST_F(SecretServiceTest, HoldsTheSharedRecord) {
    // The whole path a record takes: made, turned into JSON, stored, then read and parsed back
    // into an equal record.
    auto record = SharedRecord::create("alice", "abcdefghijklmnop");
    ASSERT_TRUE(record);
    ASSERT_TRUE(vault_write(m_target, record->to_json()));
    auto read = read_shared_record(m_target);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, *record);
}

// Runs in a process of its own (see CMakeLists.txt): GLib keeps the first session bus it reached.
TEST(SecretServiceUnreachable, IsAnErrorNotNoEntry) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velko-test-bus", 1);
    ::unsetenv("DISPLAY");
    // The environment has to be changed before the first call that could reach a bus. The test
    // does without the fixture, so it also runs outside the private keyring session.
    auto target = vault_target();
    auto entry = open_vault_entry(target);
    ASSERT_TRUE(entry) << "opening does not look into the store";
    auto read = entry->read();
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("Secret Service"), std::string::npos) << read.error();
    // Every operation reports the failure; a delete in particular must not pass for the success
    // that deleting nothing gives.
    EXPECT_FALSE(vault_write(target, "text"));
    EXPECT_FALSE(vault_delete(target));
    EXPECT_FALSE(read_shared_record(target));
}

} // namespace
} // namespace velko::signin
