#pragma once
// The device's protected credential storage: what a login keeps for the next start (the e-mail
// address, the password, the social network's token). A device finds its store through
// `app.Service<CredentialStore>()`. Secrets never go to the stored settings or to a log line.
//
// The program picks the store (client/OpenCredentialStore): the desktop's secret service when
// one answers, else a file only the user can read. Tests and the simulation world use the file
// or the memory store.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tumbora::services {

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // The secret kept under `name`, if any.
    virtual std::optional<std::string> Get(const std::string& name) = 0;
    // Keeps `secret` under `name`; false when the store refused it (the reason is logged by the
    // store, never the secret).
    virtual bool Put(const std::string& name, const std::string& secret) = 0;
    virtual void Remove(const std::string& name) = 0;
    // Forgets every secret of this program.
    virtual void Clear() = 0;
    // Where the secrets are kept, for the log ("the desktop secret service", "the file ...").
    virtual std::string Where() const = 0;
};

// The names the login keeps.
inline constexpr const char* kEmailCredential = "email_account";
inline constexpr const char* kPasswordCredential = "password";
inline constexpr const char* kSocialTokenCredential = "social_token";

// Held in memory only: for the simulation world's devices and for tests.
class MemoryCredentialStore final : public CredentialStore {
  public:
    std::optional<std::string> Get(const std::string& name) override;
    bool Put(const std::string& name, const std::string& secret) override;
    void Remove(const std::string& name) override;
    void Clear() override;
    std::string Where() const override { return "memory"; }

  private:
    std::map<std::string, std::string> secrets_;
};

// A JSON file in a folder that only the user may enter (0700), itself readable only by the
// user (0600). Each change writes a new file (created 0600, synced) and renames it over the old
// one, so an interrupted write leaves the last one. A folder or file that others may read is
// made private again before anything is written; a file that cannot be parsed is reported and
// treated as empty, and the next write replaces it.
class FileCredentialStore final : public CredentialStore {
  public:
    explicit FileCredentialStore(std::filesystem::path folder);
    std::optional<std::string> Get(const std::string& name) override;
    bool Put(const std::string& name, const std::string& secret) override;
    void Remove(const std::string& name) override;
    void Clear() override;
    std::string Where() const override;

    const std::filesystem::path& file() const { return file_; }
    // $XDG_DATA_HOME/tumbora/credentials (else ~/.local/share/tumbora/credentials).
    static std::filesystem::path DefaultFolder();

  private:
    std::map<std::string, std::string> Load() const;
    bool Write(const std::map<std::string, std::string>& secrets);
    std::filesystem::path folder_, file_;
};

}  // namespace tumbora::services
