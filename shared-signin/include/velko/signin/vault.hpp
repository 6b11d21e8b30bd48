// The credential-store entry that holds the shared sign-in record's text. Its names and its stored
// form are shared with the vendor's other desktop shells.
//
// The store itself sits behind CredentialStore: the Secret Service (through libsecret) in the program,
// MemoryCredentialStore in unit tests. Every operation may run on any thread; each opens the entry
// anew, and no handle lives on from one operation to the next.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velko/platform/result.hpp"

namespace velko::signin {

// The identity of the entry: the service and the account.
struct VaultTarget {
    std::string service;
    std::string account;
    friend bool operator==(const VaultTarget&, const VaultTarget&) = default;
};

// The shared record's entry: the vendor domain's labels in reverse order followed by
// ".desktop.signin", and the account "shared".
VaultTarget vault_target();

// The service rule for a given domain: "velko.example" gives "example.velko.desktop.signin".
std::string vault_service_for_domain(std::string_view domain);

// The most UTF-16 code units that the entry's secret text may have.
inline constexpr std::size_t vault_secret_limit = 1280;

// The names an opened entry is stored under.
struct VaultEntryNames {
    std::string service;
    std::string account;
    std::string target_name; // the account, ".", the service: also the entry's label
    std::string comment;
};

// What a credential store must do. Implementations keep "no entry" apart from a store that cannot be
// reached or read. Error texts describe the failure and never hold the secret.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The secret's bytes, or nothing when there is no entry.
    virtual Result<std::optional<std::string>> read(const VaultEntryNames& names) = 0;
    // Creates the entry or replaces its secret.
    virtual Result<void> write(const VaultEntryNames& names, std::string_view secret) = 0;
    // Deletes the entry; success also when there was none.
    virtual Result<void> remove(const VaultEntryNames& names) = 0;
    // Makes the entry ready to be read, written and removed without asking the user: unlocks what
    // holds it or will hold it, which may wait, without a time limit, for the user to answer a prompt.
    // Fails when the user refuses or the store cannot be reached.
    virtual Result<void> unlock(const VaultEntryNames& names) = 0;
};

// The Secret Service of the session bus: schema "org.freedesktop.Secret.Generic", attributes
// "service" and "username", label the target name, the secret as UTF-8 text.
std::shared_ptr<CredentialStore> make_secret_service_store();

// A store in memory, for tests: entries keyed by service and account, failures to order, and a count
// of the calls that reached it. Thread-safe.
class MemoryCredentialStore final : public CredentialStore {
public:
    Result<std::optional<std::string>> read(const VaultEntryNames& names) override;
    Result<void> write(const VaultEntryNames& names, std::string_view secret) override;
    Result<void> remove(const VaultEntryNames& names) override;
    Result<void> unlock(const VaultEntryNames& names) override;

    // Stores bytes as they are, as another program could have written them.
    void put(const VaultTarget& target, std::string secret);
    std::optional<std::string> get(const VaultTarget& target) const;
    // The label the entry was last written with.
    std::optional<std::string> label(const VaultTarget& target) const;

    void fail_reads(bool on);
    void fail_writes(bool on);
    void fail_removes(bool on);
    // An unlock that the user refused.
    void fail_unlocks(bool on);
    std::size_t calls() const;
    // Runs at the start of every operation, outside the store's mutex, with its name ("read",
    // "write", "remove", "unlock"): to see what surrounds a call, or to hold one up.
    void on_call(std::function<void(std::string_view operation)> hook);

private:
    struct Entry {
        std::string secret;
        std::string label;
    };
    using Key = std::pair<std::string, std::string>;

    mutable std::mutex m_mutex;
    std::map<Key, Entry> m_entries;
    bool m_fail_reads = false;
    bool m_fail_writes = false;
    bool m_fail_removes = false;
    bool m_fail_unlocks = false;
    std::size_t m_calls = 0;
    std::function<void(std::string_view)> m_hook;

    void called(std::string_view operation);
};

// The process-wide store that open_vault_entry uses: the Secret Service unless a test has set another.
// set_credential_store gives the previous one; nullptr restores the Secret Service.
std::shared_ptr<CredentialStore> credential_store();
std::shared_ptr<CredentialStore> set_credential_store(std::shared_ptr<CredentialStore> store);

// A handle of the entry, bound to the store that was current when it was opened.
class VaultEntry {
public:
    const VaultEntryNames& names() const { return m_names; }

    // The entry's text; nothing when there is no entry; an error when the store cannot be read or the
    // stored secret is not UTF-8 text.
    Result<std::optional<std::string>> read() const;
    // Fails without calling the store when the text has more than vault_secret_limit UTF-16 code units
    // or is not UTF-8.
    Result<void> write(std::string_view text) const;
    // Success also when there was no entry.
    Result<void> remove() const;
    // See CredentialStore::unlock: may wait for the user. Never on an event loop's thread, never
    // while the device lock is held.
    Result<void> unlock() const;

private:
    friend Result<VaultEntry> open_vault_entry(const VaultTarget& target);
    VaultEntry(VaultEntryNames names, std::shared_ptr<CredentialStore> store)
        : m_names(std::move(names)), m_store(std::move(store)) {}

    VaultEntryNames m_names;
    std::shared_ptr<CredentialStore> m_store;
};

// Forms the entry's names and checks their limits; does not look into the store, so a missing entry
// does not make it fail.
Result<VaultEntry> open_vault_entry(const VaultTarget& target);

Result<void> vault_write(const VaultTarget& target, std::string_view text);
Result<void> vault_delete(const VaultTarget& target);
// Opens the entry and unlocks it (VaultEntry::unlock).
Result<void> vault_unlock(const VaultTarget& target);

// The number of UTF-16 code units of a UTF-8 text (a character beyond U+FFFF counts two); nothing
// when the text is not UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text);

} // namespace velko::signin
