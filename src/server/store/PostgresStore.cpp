#include "server/store/PostgresStore.hpp"

#include <mutex>
#include <vector>

#include "server/store/GroupCommit.hpp"
#include "server/store/PostgresQueries.hpp"
#include "server/store/PostgresSchema.hpp"
#include "server/store/ReaderPool.hpp"

namespace tumbora::server {
namespace {

// A connection with its prepared statements. The writer's connection migrates the schema
// before anything is prepared.
struct Session {
    using Role = postgres::Queries::Role;
    Session(const std::string& conninfo, Role role, int* schemaVersion = nullptr)
        : connection(conninfo) {
        if (role == Role::Writer) {
            const int version = postgres::Migrate(connection);
            if (schemaVersion) *schemaVersion = version;
        }
        queries = std::make_unique<postgres::Queries>(connection, role);
    }
    postgres::Connection connection;
    std::unique_ptr<postgres::Queries> queries;
};

}  // namespace

struct PostgresStore::Impl {
    explicit Impl(PostgresStoreOptions o) : options(std::move(o)) {
        writer = std::make_unique<Session>(options.conninfo, Session::Role::Writer, &schemaVersion);
        queue = std::make_unique<GroupCommitQueue>(
            options.maxBatch,
            [this](std::vector<StoreJob>& batch) { return RunBatch(*writer->queries, batch); });
    }

    PostgresStoreOptions options;
    int schemaVersion = 0;
    std::unique_ptr<Session> writer;  // used by the queue's thread only
    std::unique_ptr<GroupCommitQueue> queue;
    ReaderPool<Session> readers{
        [this] { return std::make_unique<Session>(options.conninfo, Session::Role::Reader); }};
};

PostgresStore::PostgresStore(PostgresStoreOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

PostgresStore::~PostgresStore() = default;

int PostgresStore::SchemaVersion() const {
    return impl_->schemaVersion;
}

const std::string& PostgresStore::Description() const {
    return impl_->writer->connection.description();
}

void PostgresStore::Read(const std::function<void(StoreReader&)>& read) {
    auto reader = impl_->readers.Acquire();
    auto& q = *reader->queries;
    q.BeginRead();
    try {
        read(q);
    } catch (...) {
        q.Rollback();
        impl_->readers.Release(std::move(reader));  // rolled back, so fit for the next read
        throw;
    }
    q.EndRead();
    impl_->readers.Release(std::move(reader));
}

void PostgresStore::Write(std::function<void(StoreWriter&)> write, StoreDone done) {
    impl_->queue->Push(StoreJob{std::move(write), std::move(done)});
}

void PostgresStore::Flush() {
    impl_->queue->Flush();
}

}  // namespace tumbora::server
