#include "server/store/SqliteStore.hpp"

#include <filesystem>
#include <mutex>
#include <vector>

#include "server/store/GroupCommit.hpp"
#include "server/store/OwnerOnly.hpp"
#include "server/store/ReaderPool.hpp"
#include "server/store/SqliteQueries.hpp"
#include "server/store/SqliteSchema.hpp"

namespace tumbora::server {
namespace {

bool InMemory(const std::string& path) {
    return path == ":memory:" || path.find("mode=memory") != std::string::npos;
}

// The database file, its WAL and shared-memory files (which SQLite makes with the database's
// mode) are the owner's alone, in a folder that is the owner's alone.
void PrepareFiles(const std::string& path) {
    if (InMemory(path) || path.rfind("file:", 0) == 0) return;
    const std::filesystem::path file(path);
    const std::filesystem::path dir =
        file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    try {
        MakeOwnerOnlyDirectory(dir);
        if (const std::string problem = OthersMayAccess(dir); !problem.empty())
            throw StoreFailure("refusing to keep the store in a folder that others may read: " +
                               problem);
        MakeOwnerOnlyFile(file);
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            const std::filesystem::path side = path + suffix;
            std::error_code ec;
            if (std::filesystem::exists(side, ec)) MakeOwnerOnlyFile(side);
        }
    } catch (const StoreFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw StoreFailure(e.what());
    }
}

// A connection with its prepared statements. The writer's connection sets the journal up and
// migrates the schema before anything is prepared.
struct Session {
    enum class Role { Writer, Reader };
    Session(const std::string& path, Role role, int* schemaVersion = nullptr)
        : connection(path, sqlite::Connection::Mode::ReadWrite) {
        if (role == Role::Reader) {
            connection.Exec("PRAGMA query_only = ON");
        } else {
            if (!InMemory(path)) connection.Exec("PRAGMA journal_mode = WAL");
            connection.Exec("PRAGMA synchronous = FULL");  // a commit returns once it is on disk
            const int version = sqlite::Migrate(connection);
            if (schemaVersion) *schemaVersion = version;
        }
        queries = std::make_unique<sqlite::Queries>(connection);
    }
    sqlite::Connection connection;
    std::unique_ptr<sqlite::Queries> queries;
};

}  // namespace

struct SqliteStore::Impl {
    explicit Impl(SqliteStoreOptions o) : options(std::move(o)) {
        if (InMemory(options.path)) options.backgroundWriter = false;
        PrepareFiles(options.path);
        writer = std::make_unique<Session>(options.path, Session::Role::Writer, &schemaVersion);
        if (options.maxBatch == 0) options.maxBatch = 1;
        if (options.backgroundWriter) {
            queue = std::make_unique<GroupCommitQueue>(
                options.maxBatch,
                [this](std::vector<StoreJob>& batch) { return RunBatch(*writer->queries, batch); });
        }
    }

    static void ReadOn(Session& session, const std::function<void(StoreReader&)>& read) {
        auto& q = *session.queries;
        q.Begin();  // one snapshot for all the read's queries
        try {
            read(q);
        } catch (...) {
            q.Rollback();
            throw;
        }
        q.Commit();
    }

    SqliteStoreOptions options;
    int schemaVersion = 0;
    std::unique_ptr<Session> writer;
    std::mutex inlineMutex;  // guards `writer` when there is no background thread

    std::unique_ptr<GroupCommitQueue> queue;  // null without a background writer

    ReaderPool<Session> readers{
        [this] { return std::make_unique<Session>(options.path, Session::Role::Reader); }};
};

SqliteStore::SqliteStore(SqliteStoreOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

SqliteStore::~SqliteStore() = default;

int SqliteStore::SchemaVersion() const {
    return impl_->schemaVersion;
}

void SqliteStore::Read(const std::function<void(StoreReader&)>& read) {
    if (!impl_->options.backgroundWriter) {
        std::lock_guard lock(impl_->inlineMutex);
        Impl::ReadOn(*impl_->writer, read);
        return;
    }
    auto reader = impl_->readers.Acquire();
    Impl::ReadOn(*reader, read);  // a reader whose read threw is dropped, not reused
    impl_->readers.Release(std::move(reader));
}

void SqliteStore::Write(std::function<void(StoreWriter&)> write, StoreDone done) {
    if (!impl_->queue) {
        std::vector<StoreJob> one;
        one.push_back(StoreJob{std::move(write), nullptr});
        std::exception_ptr error;
        {
            std::lock_guard lock(impl_->inlineMutex);
            error = RunBatch(*impl_->writer->queries, one).front();
        }
        // Answered unlocked, so the completion may use the store again.
        AnswerWrite(done, std::move(error));
        return;
    }
    impl_->queue->Push(StoreJob{std::move(write), std::move(done)});
}

void SqliteStore::Flush() {
    if (impl_->queue) impl_->queue->Flush();
}

}  // namespace tumbora::server
