/*
 * Looks for a usable desktop keyring and falls back to a file store when there is none.
 * SecretServiceStore::Open does the probing and hands back the reason for a refusal, which
 * OpenCredentialStore puts in the log line of the file store. The store object holds no handle:
 * Get, Put and Remove each make their own blocking libsecret call, tied together by the one schema
 * and its "name" attribute. Failures of those calls end as a logged warning with the credential's
 * name, not as an exception.
 */
#include "client/CredentialStores.hpp"

#include <libsecret/secret.h>
#include <spdlog/logger.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

namespace tumbora::client {

namespace {

const SecretSchema* Schema() {
    // Built once, on the first call, and static so the pointer stays valid. The empty braces zero
    // the other attribute slots, and the first one without a name ends the list for libsecret.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.tumbora.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Takes a GError's text and frees it.
std::string Consume(GError* error) {
    // Copied before the free below, since the message belongs to the GError.
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

std::unique_ptr<SecretServiceStore> SecretServiceStore::Open(std::string* whyNot) {
    auto fail = [whyNot](std::string reason) {
        if (whyNot) *whyNot = std::move(reason);
        return nullptr;
    };
    // Without a session bus libsecret would start one (and a keyring that prompts): no store.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return fail("no session bus");
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) return fail("no secret service: " + Consume(error));
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_object_unref(service);
    // A null collection with no error set means the default alias points at nothing, so both cases
    // need a reason.
    if (!collection) {
        return fail(error ? "no default collection: " + Consume(error)
                          : std::string("no default collection"));
    }
    // Read before the unref, which may free the collection.
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    if (locked) return fail("the default collection is locked");
    // The constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<SecretServiceStore>(new SecretServiceStore());
}

SecretServiceStore::~SecretServiceStore() = default;

std::optional<std::string> SecretServiceStore::Get(const std::string& name) {
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(Schema(), nullptr, &error, "name", name.c_str(), nullptr);
    if (error) {
        spdlog::default_logger()->warn("Secret service: reading {} failed: {}", name,
                                       Consume(error));
        return std::nullopt;
    }
    // No error and no secret: nothing is stored under this name, so no warning.
    if (!secret) return std::nullopt;
    std::string value = secret;
    secret_password_free(secret);
    return value;
}

// An item with the same name is replaced; the label is only for display, lookups go by the
// attribute.
bool SecretServiceStore::Put(const std::string& name, const std::string& secret) {
    GError* error = nullptr;
    const std::string label = "Tumbora " + name;
    const bool ok =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   secret.c_str(), nullptr, &error, "name", name.c_str(), nullptr);
    if (!ok) {
        spdlog::default_logger()->warn("Secret service: keeping {} failed: {}", name,
                                       Consume(error));
    }
    return ok;
}

void SecretServiceStore::Remove(const std::string& name) {
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "name", name.c_str(), nullptr);
    // Judged by the error alone: removing a name that was not stored is no failure.
    if (error)
        spdlog::default_logger()->warn("Secret service: removing {} failed: {}", name,
                                       Consume(error));
}

// Removes just these three names, so an item put under another name stays.
void SecretServiceStore::Clear() {
    for (const char* name : {services::kEmailCredential, services::kPasswordCredential,
                             services::kSocialTokenCredential})
        Remove(name);
}

std::shared_ptr<services::CredentialStore> OpenCredentialStore(spdlog::logger& log,
                                                               const std::string& fileFolder) {
    std::string whyNot;
    if (auto store = SecretServiceStore::Open(&whyNot)) {
        log.info("Credentials are kept by the desktop secret service");
        return store;
    }
    auto file = std::make_shared<services::FileCredentialStore>(
        fileFolder.empty() ? services::FileCredentialStore::DefaultFolder()
                           : std::filesystem::path(fileFolder));
    log.info("Credentials are kept in {} ({})", file->Where(), whyNot);
    return file;
}

}  // namespace tumbora::client
