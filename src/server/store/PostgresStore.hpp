#pragma once
// The store on PostgreSQL, which several server processes may share: every read asks the
// database (no cache of this process's own), queued writes are committed in batches by one
// thread (group commit) and each is answered on that thread once COMMIT has returned. A lost
// connection fails what was running on it and is opened again for the next operation; a write
// whose COMMIT got no answer is reported as failed.
#include <cstddef>
#include <memory>
#include <string>

#include "server/store/Store.hpp"

namespace tumbora::server {

struct PostgresStoreOptions {
    std::string conninfo;         // "postgresql://user:password@host:port/database"; a secret
    std::size_t maxBatch = 1024;  // writes per transaction at most
};

class PostgresStore final : public Store {
  public:
    // Connects and migrates the schema; throws StoreFailure (never quoting the password).
    explicit PostgresStore(PostgresStoreOptions options);
    // Answers every queued write first.
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    void Read(const std::function<void(StoreReader&)>& read) override;
    void Write(std::function<void(StoreWriter&)> write, StoreDone done) override;
    void Flush() override;

    int SchemaVersion() const;
    // "host:port/database", fit for a log line.
    const std::string& Description() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tumbora::server
