#pragma once
// The store on SQLite: WAL journal, synchronous=FULL (a committed write is on disk), the schema
// migrated when the store opens. With a background writer, queued writes are committed in
// batches by one thread (group commit) and answered on that thread after the commit; without
// one (and always for ":memory:"), each write commits on the caller's thread before Write
// returns, which keeps simulations on one thread and deterministic.
#include <cstddef>
#include <memory>
#include <string>

#include "server/store/Store.hpp"

namespace tumbora::server {

struct SqliteStoreOptions {
    std::string path = ":memory:";
    bool backgroundWriter = true;
    std::size_t maxBatch = 1024;  // writes per transaction at most
};

class SqliteStore final : public Store {
  public:
    // Throws StoreFailure when the file cannot be opened or migrated.
    explicit SqliteStore(SqliteStoreOptions options);
    // Answers every queued write first.
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    void Read(const std::function<void(StoreReader&)>& read) override;
    void Write(std::function<void(StoreWriter&)> write, StoreDone done) override;
    void Flush() override;

    int SchemaVersion() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tumbora::server
