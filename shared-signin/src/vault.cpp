/*
 * Stands between the sign-in code and whichever credential store is in use, checking names and
 * secrets on the way. open_vault_entry validates the entry's names and binds them to the current
 * store; the vault_ functions open an entry and forward one operation to it. The store is
 * process-wide state behind g_store_mutex, created on first use unless set_credential_store has
 * put one in place. Text is checked as UTF-8 in both directions, so a stored secret that is not
 * text is an error and not a missing entry.
 */
#include "velko/signin/vault.hpp"

#include <shared_mutex>
#include <vector>

#include "velko/build_settings.hpp"
#include "velko/platform/utf8.hpp"

namespace velko::signin {

namespace {

constexpr std::string_view k_account = "shared";
constexpr std::string_view k_comment = "Shared sign-in of the Velko desktop apps";

std::shared_mutex g_store_mutex;
std::shared_ptr<CredentialStore> g_store; // nullptr: the Secret Service, made on first use

} // namespace

// Reverses the domain's labels and adds a fixed suffix: "example.com" gives
// "com.example.desktop.signin". A trailing dot adds nothing, because its empty label comes first
// in the reversed order, while the service name is still empty.
std::string vault_service_for_domain(std::string_view domain) {
    std::vector<std::string_view> labels;
    for (std::size_t start = 0;;) {
        std::size_t dot = domain.find('.', start);
        labels.push_back(
            domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    std::string service;
    for (auto label = labels.rbegin(); label != labels.rend(); ++label) {
        if (!service.empty()) service += '.';
        service += *label;
    }
    return service + ".desktop.signin";
}

VaultTarget vault_target() {
    return VaultTarget{vault_service_for_domain(build::vendor_domain), std::string(k_account)};
}

std::optional<std::size_t> utf16_length(std::string_view text) {
    if (!platform::is_valid_utf8(text)) return std::nullopt;
    std::size_t units = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) == 0x80) continue; // continuation bytes add nothing
        // A lead byte of 0xF0 or more starts a four-byte sequence, which UTF-16 writes as a
        // surrogate pair. The three bytes of "€" count 1, the four of an emoji count 2.
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::shared_ptr<CredentialStore> credential_store() {
    {
        std::shared_lock lock(g_store_mutex);
        if (g_store) return g_store;
    }
    std::unique_lock lock(g_store_mutex);
    // Tested again because the shared lock was dropped before this one was taken, and another
    // thread may have set the store in between.
    if (!g_store) g_store = make_secret_service_store();
    return g_store;
}

// Returns the store that was in place, or null if there was none yet. Passing null makes the next
// credential_store call create the Secret Service store afresh.
std::shared_ptr<CredentialStore> set_credential_store(std::shared_ptr<CredentialStore> store) {
    std::unique_lock lock(g_store_mutex);
    return std::exchange(g_store, std::move(store));
}

Result<VaultEntry> open_vault_entry(const VaultTarget& target) {
    // The target name is the account, a dot and the service, as in
    // "shared.com.example.desktop.signin". The size checks below count bytes.
    VaultEntryNames names{target.service, target.account, target.account + "." + target.service,
                          std::string(k_comment)};
    // The limits of the entry's names that every shell keeps to, so that each can open the others'.
    if (names.target_name.empty() || names.target_name.size() > 32767)
        return fail("credential entry: target name length out of range");
    if (names.account.size() > 513) return fail("credential entry: user name too long");
    if (names.comment.size() > 256) return fail("credential entry: comment too long");
    // The store is fetched once, here, so a store set later serves only entries opened after it.
    return VaultEntry(std::move(names), credential_store());
}

Result<std::optional<std::string>> VaultEntry::read() const {
    auto secret = m_store->read(m_names);
    if (!secret) return fail(std::move(secret).error());
    // An entry that does not exist skips this check and is returned as an empty optional, which
    // callers must tell apart from an error.
    if (*secret && !platform::is_valid_utf8(**secret))
        return fail("credential entry: the stored secret is not text");
    return std::move(*secret);
}

Result<void> VaultEntry::write(std::string_view text) const {
    auto units = utf16_length(text);
    if (!units) return fail("credential entry: the secret is not text");
    // The limit is in UTF-16 units, not bytes. Checking before the store is called means a refused
    // secret leaves the stored one untouched.
    if (*units > vault_secret_limit)
        return fail("credential entry: the secret has " + std::to_string(*units) +
                    " UTF-16 code units, more than " + std::to_string(vault_secret_limit));
    return m_store->write(m_names, text);
}

Result<void> VaultEntry::remove() const { return m_store->remove(m_names); }

Result<void> VaultEntry::unlock() const { return m_store->unlock(m_names); }

Result<void> vault_write(const VaultTarget& target, std::string_view text) {
    auto entry = open_vault_entry(target);
    if (!entry) return fail(std::move(entry).error());
    return entry->write(text);
}

Result<void> vault_delete(const VaultTarget& target) {
    auto entry = open_vault_entry(target);
    if (!entry) return fail(std::move(entry).error());
    return entry->remove();
}

Result<void> vault_unlock(const VaultTarget& target) {
    auto entry = open_vault_entry(target);
    if (!entry) return fail(std::move(entry).error());
    return entry->unlock();
}

} // namespace velko::signin
