// The credential-store entry's rules, on the in-memory store. The Secret Service itself is tested
// end to end against a real gnome-keyring-daemon.
#include "velko/signin/vault.hpp"

#include <gtest/gtest.h>

#include "velko/build_settings.hpp"
#include "velko/signin/signout.hpp"

namespace velko::signin {
namespace {

// The credential store is one setting for the whole process, so each test puts its own in-memory
// store there and afterwards restores the one it found.
class VaultTest : public testing::Test {
protected:
    // The call returns the store that was in place. Keeping it is what lets TearDown put it back,
    // so that later tests do not run on this one.
    void SetUp() override { m_previous = set_credential_store(m_store); }
    void TearDown() override { set_credential_store(m_previous); }

    // GoogleTest builds a new fixture for each test, so contents, call count and failure switches
    // start afresh.
    std::shared_ptr<MemoryCredentialStore> m_store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<CredentialStore> m_previous;
    VaultTarget m_target = vault_target();
};

// The labels of the domain are reversed and a fixed ending is added: "a.b.c" becomes "c.b.a" and
// then "c.b.a.desktop.signin". A name without a dot stays as it is.
TEST(VaultTarget, ReversesTheVendorDomain) {
    EXPECT_EQ(vault_service_for_domain("velko.example"), "example.velko.desktop.signin");
    EXPECT_EQ(vault_service_for_domain("a.b.c"), "c.b.a.desktop.signin");
    EXPECT_EQ(vault_service_for_domain("localhost"), "localhost.desktop.signin");
    auto target = vault_target();
    // The vendor domain is a build setting, so the expected service is derived from it and not
    // spelled out.
    EXPECT_EQ(target.service, vault_service_for_domain(build::vendor_domain));
    EXPECT_EQ(target.account, "shared");
}

TEST_F(VaultTest, OpeningNamesTheEntryWithoutLookingIntoTheStore) {
    auto entry = open_vault_entry(m_target);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->names().target_name, "shared." + m_target.service);
    EXPECT_EQ(entry->names().account, "shared");
    // A count of 0 shows that opening succeeds without telling whether an entry exists.
    EXPECT_EQ(m_store->calls(), 0u);
}

TEST_F(VaultTest, WritesReplacesReadsAndDeletes) {
    auto entry = open_vault_entry(m_target);
    ASSERT_TRUE(entry);
    auto none = entry->read();
    // The result has two layers: the outer one says whether the store could be read, the inner one
    // whether there was an entry.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    ASSERT_TRUE(vault_write(m_target, "first"));
    ASSERT_TRUE(vault_write(m_target, "second"));
    auto read = entry->read();
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, "second");
    EXPECT_EQ(m_store->label(m_target), "shared." + m_target.service);

    ASSERT_TRUE(vault_delete(m_target));
    EXPECT_FALSE(m_store->get(m_target));
    EXPECT_TRUE(vault_delete(m_target)) << "deleting nothing succeeds";
    auto after = entry->read();
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);
}

// The limit is 1280 UTF-16 code units, not bytes or characters. 1280 accented letters fit although
// they take 2560 bytes, and 640 characters of two units each fit exactly. 1279 letters and one
// such character make 1279 + 2 = 1281 units and are refused, although they are only 1280
// characters.
TEST_F(VaultTest, ChecksTheSizeInUtf16CodeUnitsBeforeTheStore) {
    const std::string astral = "\xF0\x9F\x98\x80"; // U+1F600: two code units
    const std::string accented = "\xC3\xA9";       // U+00E9: one code unit in two bytes
    auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"1280 ASCII characters", std::string(1280, 'a'), true},
        {"1281 ASCII characters", std::string(1281, 'a'), false},
        {"1280 two-byte characters", repeat(accented, 1280), true},
        {"640 characters beyond the BMP", repeat(astral, 640), true},
        {"1279 ASCII and one beyond the BMP", std::string(1279, 'a') + astral, false},
        {"not UTF-8", "\xFF\xFE", false},
        {"empty", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_store->put(m_target, "old");
        // Read after the put, so that preparing the row cannot count as a call by vault_write.
        auto calls = m_store->calls();
        auto written = vault_write(m_target, c.text);
        ASSERT_EQ(written.has_value(), c.stored);
        if (c.stored) {
            EXPECT_EQ(m_store->get(m_target), c.text);
        } else {
            EXPECT_EQ(m_store->calls(), calls) << "the store was not called";
            EXPECT_EQ(m_store->get(m_target), "old");
        }
    }
}

// An entry that cannot be used as text must not look like an empty store, or a caller would take a
// failure for being signed out.
TEST_F(VaultTest, KeepsNoEntryApartFromAFailure) {
    m_store->put(m_target, "\xFF\xFE\xFD");
    auto entry = open_vault_entry(m_target);
    ASSERT_TRUE(entry);
    auto foreign = entry->read();
    ASSERT_FALSE(foreign) << "a secret that is not text is an error, not no entry";
    EXPECT_EQ(foreign.error().find("\xFF"), std::string::npos) << "the error holds no secret";

    // Each operation has its own switch, and they stay on once set, so a check that needs a
    // working store would have to come before this.
    m_store->fail_reads(true);
    EXPECT_FALSE(entry->read());
    m_store->fail_writes(true);
    EXPECT_FALSE(vault_write(m_target, "x"));
    m_store->fail_removes(true);
    EXPECT_FALSE(vault_delete(m_target));
}

// Text that is not a record gives the same answer as no entry, a success without a record. Only a
// store that fails gives an error.
TEST_F(VaultTest, ReadSharedRecordGivesRecordNoneOrError) {
    auto record = SharedRecord::create("alice", "abcdefghijklmnop");
    ASSERT_TRUE(record);
    m_store->put(m_target, record->to_json());
    auto read = read_shared_record(m_target);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, *record);

    m_store->put(m_target, "not a record");
    read = read_shared_record(m_target);
    ASSERT_TRUE(read);
    EXPECT_FALSE(*read);
    EXPECT_EQ(m_store->get(m_target), "not a record") << "a reader changes nothing";

    // Starts from an empty store again, so this answer comes from the missing entry and not from
    // the unreadable text before it.
    ASSERT_TRUE(vault_delete(m_target));
    read = read_shared_record(m_target);
    ASSERT_TRUE(read);
    EXPECT_FALSE(*read);

    m_store->fail_reads(true);
    EXPECT_FALSE(read_shared_record(m_target));
}

} // namespace
} // namespace velko::signin
