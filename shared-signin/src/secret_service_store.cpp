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

// The generic schema that other Secret Service clients use for passwords; made once and kept for the
// life of the process.
const SecretSchema* generic_schema() {
    static const SecretSchema* schema = secret_schema_new(
        "org.freedesktop.Secret.Generic", SECRET_SCHEMA_NONE, "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
        "username", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return schema;
}

std::string describe(const GError* error) {
    return std::string("Secret Service: ") + (error != nullptr ? error->message : "unknown failure");
}

class SecretServiceStore final : public CredentialStore {
public:
    Result<std::optional<std::string>> read(const VaultEntryNames& names) override {
        g_autoptr(GError) error = nullptr;
        // The binary lookup gives the stored bytes as they are, so that a secret that is not text
        // reads as an error and not, as the text lookup would have it, as no entry.
        SecretValuePtr value(secret_password_lookup_binary_sync(generic_schema(), nullptr, &error, "service",
                                                                names.service.c_str(), "username",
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
        return {};
    }

    Result<void> remove(const VaultEntryNames& names) override {
        g_autoptr(GError) error = nullptr;
        // False without an error means there was nothing to delete.
        secret_password_clear_sync(generic_schema(), nullptr, &error, "service", names.service.c_str(),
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
