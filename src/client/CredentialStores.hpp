#pragma once
// The client's protected credential storage: the desktop's secret service (libsecret) when one
// answers with an unlocked default collection, else a private file (FileCredentialStore). The
// choice is said in the log; the secrets never are.
#include <memory>
#include <optional>
#include <string>

#include "platform/services/CredentialStore.hpp"

namespace spdlog {
class logger;
}

namespace tumbora::client {

// Secrets as items of the desktop secret service's default collection, under the schema
// "org.tumbora.Credential" with the attribute "name". Never prompts: Open gives nothing when no
// service answers on the session bus or its default collection is missing or locked.
class SecretServiceStore final : public services::CredentialStore {
  public:
    static std::unique_ptr<SecretServiceStore> Open(std::string* whyNot = nullptr);
    ~SecretServiceStore() override;
    std::optional<std::string> Get(const std::string& name) override;
    bool Put(const std::string& name, const std::string& secret) override;
    void Remove(const std::string& name) override;
    void Clear() override;
    std::string Where() const override { return "the desktop secret service"; }

  private:
    SecretServiceStore() = default;
};

// The secret service when one answers, else the file store in `fileFolder` (its default folder
// when empty); logs which.
std::shared_ptr<services::CredentialStore> OpenCredentialStore(spdlog::logger& log,
                                                               const std::string& fileFolder = {});

}  // namespace tumbora::client
