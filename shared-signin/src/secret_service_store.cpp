// The credential store of the desktop session: the Secret Service, reached through libsecret's
// synchronous calls, which run their own main context and so may be made from any thread.
#include "velko/signin/vault.hpp"

#include <libsecret/secret.h>

namespace velko::signin {

namespace {

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

const SecretSchema* make_generic_schema(SecretSchemaFlags flags) {
    return secret_schema_new("org.freedesktop.Secret.Generic", flags, "service",
                             SECRET_SCHEMA_ATTRIBUTE_STRING, "username", SECRET_SCHEMA_ATTRIBUTE_STRING,
                             nullptr);
}

// What we write carries the generic schema's name, as other Secret Service clients' passwords do.
// Made once and kept for the life of the process, as is the next one.
const SecretSchema* generic_schema() {
    static const SecretSchema* schema = make_generic_schema(SECRET_SCHEMA_NONE);
    return schema;
}

// Reading and removing go by the two attributes alone: a client that sets no schema name
// (secret-tool, other language bindings) writes the same entry without it.
const SecretSchema* entry_attributes() {
    static const SecretSchema* schema = make_generic_schema(SECRET_SCHEMA_DONT_MATCH_NAME);
    return schema;
}

struct ObjectListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
// A list that holds a reference of each of its objects.
using ObjectList = std::unique_ptr<GList, ObjectListFree>;

struct ListFree {
    void operator()(GList* list) const { g_list_free(list); }
};
// A list of objects that others hold.
using BorrowedList = std::unique_ptr<GList, ListFree>;

std::string describe(const GError* error) {
    return std::string("Secret Service: ") + (error != nullptr ? error->message : "unknown failure");
}

class SecretServiceStore final : public CredentialStore {
    // The store replaces only an item with the very same attributes, schema name included: one that a
    // client without a schema name wrote would stay beside ours and might be the one read.
    static Result<void> drop_unnamed_copies(const VaultEntryNames& names) {
        g_autoptr(GError) error = nullptr;
        ObjectList items(secret_password_search_sync(entry_attributes(), SECRET_SEARCH_ALL, nullptr, &error,
                                                     "service", names.service.c_str(), "username",
                                                     names.account.c_str(), nullptr));
        if (error != nullptr) return fail(describe(error));
        for (GList* node = items.get(); node != nullptr; node = node->next) {
            if (!SECRET_IS_ITEM(node->data)) continue;
            auto* item = SECRET_ITEM(node->data);
            g_autoptr(GHashTable) attributes = secret_item_get_attributes(item);
            auto* schema = static_cast<const char*>(g_hash_table_lookup(attributes, "xdg:schema"));
            if (schema != nullptr && std::string_view(schema) == generic_schema()->name) continue;
            if (!secret_item_delete_sync(item, nullptr, &error)) return fail(describe(error));
        }
        return {};
    }

public:
    Result<std::optional<std::string>> read(const VaultEntryNames& names) override {
        g_autoptr(GError) error = nullptr;
        // The binary lookup gives the stored bytes as they are, so that a secret that is not text
        // reads as an error and not, as the text lookup would have it, as no entry.
        SecretValuePtr value(secret_password_lookup_binary_sync(entry_attributes(), nullptr, &error,
                                                                "service", names.service.c_str(), "username",
                                                                names.account.c_str(), nullptr));
        if (error != nullptr) return fail(describe(error));
        if (!value) return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::optional<std::string>(std::string(bytes, length));
    }

    Result<void> write(const VaultEntryNames& names, std::string_view secret) override {
        g_autoptr(GError) error = nullptr;
        SecretValuePtr value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        gboolean stored = secret_password_store_binary_sync(
            generic_schema(), SECRET_COLLECTION_DEFAULT, names.target_name.c_str(), value.get(), nullptr,
            &error, "service", names.service.c_str(), "username", names.account.c_str(), nullptr);
        if (!stored) return fail(describe(error));
        return drop_unnamed_copies(names);
    }

    Result<void> unlock(const VaultEntryNames& names) override {
        g_autoptr(GError) error = nullptr;
        g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (service == nullptr) return fail(describe(error));
        // A write goes to the default collection; a read or a removal meets the entry's items wherever
        // they are.
        g_autoptr(SecretCollection) collection = secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        if (error != nullptr) return fail(describe(error));
        g_autoptr(GHashTable) attributes = secret_attributes_build(
            entry_attributes(), "service", names.service.c_str(), "username", names.account.c_str(), nullptr);
        ObjectList items(secret_service_search_sync(service, entry_attributes(), attributes,
                                                    SECRET_SEARCH_ALL, nullptr, &error));
        if (error != nullptr) return fail(describe(error));

        BorrowedList locked;
        if (collection != nullptr && secret_collection_get_locked(collection))
            locked.reset(g_list_prepend(locked.release(), collection));
        for (GList* node = items.get(); node != nullptr; node = node->next)
            if (secret_item_get_locked(SECRET_ITEM(node->data)))
                locked.reset(g_list_prepend(locked.release(), node->data));
        if (!locked) return {};
        // Here the store may show its prompt and wait for the user.
        GList* unlocked = nullptr;
        gint count = secret_service_unlock_sync(service, locked.get(), nullptr, &unlocked, &error);
        ObjectList unlocked_objects(unlocked);
        if (error != nullptr) return fail(describe(error));
        if (count < static_cast<gint>(g_list_length(locked.get())))
            return fail("Secret Service: the keyring was not unlocked");
        return {};
    }

    Result<void> remove(const VaultEntryNames& names) override {
        g_autoptr(GError) error = nullptr;
        // False without an error means there was nothing to delete.
        secret_password_clear_sync(entry_attributes(), nullptr, &error, "service", names.service.c_str(),
                                   "username", names.account.c_str(), nullptr);
        if (error != nullptr) return fail(describe(error));
        return {};
    }
};

} // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() {
    return std::make_shared<SecretServiceStore>();
}

} // namespace velko::signin
