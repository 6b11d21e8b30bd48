#include "velko/signin/vault.hpp"

namespace velko::signin {

void MemoryCredentialStore::called(std::string_view operation) {
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(m_mutex);
        ++m_calls;
        hook = m_hook;
    }
    if (hook) hook(operation);
}

Result<std::optional<std::string>> MemoryCredentialStore::read(const VaultEntryNames& names) {
    called("read");
    std::lock_guard lock(m_mutex);
    if (m_fail_reads) return fail("memory store: read refused");
    auto found = m_entries.find({names.service, names.account});
    if (found == m_entries.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second.secret);
}

Result<void> MemoryCredentialStore::write(const VaultEntryNames& names, std::string_view secret) {
    called("write");
    std::lock_guard lock(m_mutex);
    if (m_fail_writes) return fail("memory store: write refused");
    m_entries[{names.service, names.account}] = Entry{std::string(secret), names.target_name};
    return {};
}

Result<void> MemoryCredentialStore::remove(const VaultEntryNames& names) {
    called("remove");
    std::lock_guard lock(m_mutex);
    if (m_fail_removes) return fail("memory store: removal refused");
    m_entries.erase({names.service, names.account});
    return {};
}

Result<void> MemoryCredentialStore::unlock(const VaultEntryNames&) {
    called("unlock");
    std::lock_guard lock(m_mutex);
    if (m_fail_unlocks) return fail("memory store: the user refused to unlock");
    return {};
}

void MemoryCredentialStore::put(const VaultTarget& target, std::string secret) {
    std::lock_guard lock(m_mutex);
    m_entries[{target.service, target.account}] = Entry{std::move(secret), "put by a test"};
}

std::optional<std::string> MemoryCredentialStore::get(const VaultTarget& target) const {
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find({target.service, target.account});
    if (found == m_entries.end()) return std::nullopt;
    return found->second.secret;
}

std::optional<std::string> MemoryCredentialStore::label(const VaultTarget& target) const {
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find({target.service, target.account});
    if (found == m_entries.end()) return std::nullopt;
    return found->second.label;
}

void MemoryCredentialStore::fail_reads(bool on) {
    std::lock_guard lock(m_mutex);
    m_fail_reads = on;
}

void MemoryCredentialStore::fail_writes(bool on) {
    std::lock_guard lock(m_mutex);
    m_fail_writes = on;
}

void MemoryCredentialStore::fail_removes(bool on) {
    std::lock_guard lock(m_mutex);
    m_fail_removes = on;
}

void MemoryCredentialStore::fail_unlocks(bool on) {
    std::lock_guard lock(m_mutex);
    m_fail_unlocks = on;
}

void MemoryCredentialStore::on_call(std::function<void(std::string_view)> hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

std::size_t MemoryCredentialStore::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

} // namespace velko::signin
