#include "server/store/SqliteStore.hpp"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "server/store/SqliteQueries.hpp"
#include "server/store/SqliteSchema.hpp"

namespace tumbora::server {
namespace {

struct Job {
    std::function<void(StoreWriter&)> write;
    StoreDone done;
};

bool InMemory(const std::string& path) {
    return path == ":memory:" || path.find("mode=memory") != std::string::npos;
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

void Answer(const StoreDone& done, std::exception_ptr error) {
    if (!done) return;
    try {
        done(std::move(error));
    } catch (const std::exception& e) {
        spdlog::error("store: a write's completion failed: {}", e.what());
    }
}

}  // namespace

struct SqliteStore::Impl {
    explicit Impl(SqliteStoreOptions o) : options(std::move(o)) {
        if (InMemory(options.path)) options.backgroundWriter = false;
        writer = std::make_unique<Session>(options.path, Session::Role::Writer, &schemaVersion);
        if (options.maxBatch == 0) options.maxBatch = 1;
        if (options.backgroundWriter) thread = std::thread([this] { WriterLoop(); });
    }

    ~Impl() {
        if (thread.joinable()) {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            wake.notify_all();
            thread.join();
        }
    }

    // Each write in its own savepoint, so one failing write does not undo the others. Returns
    // each write's error (nullptr once committed).
    std::vector<std::exception_ptr> RunBatch(std::vector<Job>& batch) {
        std::vector<std::exception_ptr> errors(batch.size());
        auto& q = *writer->queries;
        try {
            q.BeginWrite();
            for (std::size_t i = 0; i < batch.size(); ++i) {
                q.Savepoint();
                try {
                    batch[i].write(q);
                    q.ReleaseSavepoint();
                } catch (...) {
                    errors[i] = std::current_exception();
                    q.RollbackToSavepoint();
                }
            }
            q.Commit();
        } catch (...) {
            q.Rollback();
            const auto error = std::current_exception();
            for (auto& e : errors) e = error;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                spdlog::error("store: a batch of {} writes failed: {}", batch.size(), e.what());
            }
        }
        return errors;
    }

    void WriterLoop() {
        std::vector<Job> batch;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !queue.empty(); });
                if (queue.empty()) return;  // stopping, and everything has been answered
                while (!queue.empty() && batch.size() < options.maxBatch) {
                    batch.push_back(std::move(queue.front()));
                    queue.pop_front();
                }
            }
            const auto errors = RunBatch(batch);
            for (std::size_t i = 0; i < batch.size(); ++i) Answer(batch[i].done, errors[i]);
            {
                std::lock_guard lock(mutex);
                answered += batch.size();
            }
            flushed.notify_all();
            batch.clear();
        }
    }

    std::unique_ptr<Session> AcquireReader() {
        {
            std::lock_guard lock(readerMutex);
            if (!idleReaders.empty()) {
                auto reader = std::move(idleReaders.back());
                idleReaders.pop_back();
                return reader;
            }
        }
        return std::make_unique<Session>(options.path, Session::Role::Reader);
    }

    void ReleaseReader(std::unique_ptr<Session> reader) {
        std::lock_guard lock(readerMutex);
        idleReaders.push_back(std::move(reader));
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

    std::mutex mutex;
    std::condition_variable wake, flushed;
    std::deque<Job> queue;
    std::uint64_t submitted = 0, answered = 0;
    bool stopping = false;
    std::thread thread;

    std::mutex readerMutex;
    std::vector<std::unique_ptr<Session>> idleReaders;
};

SqliteStore::SqliteStore(SqliteStoreOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SqliteStore::~SqliteStore() = default;

int SqliteStore::SchemaVersion() const { return impl_->schemaVersion; }

void SqliteStore::Read(const std::function<void(StoreReader&)>& read) {
    if (!impl_->options.backgroundWriter) {
        std::lock_guard lock(impl_->inlineMutex);
        Impl::ReadOn(*impl_->writer, read);
        return;
    }
    auto reader = impl_->AcquireReader();
    Impl::ReadOn(*reader, read);  // a reader whose read threw is dropped, not reused
    impl_->ReleaseReader(std::move(reader));
}

void SqliteStore::Write(std::function<void(StoreWriter&)> write, StoreDone done) {
    if (!impl_->options.backgroundWriter) {
        std::vector<Job> one;
        one.push_back(Job{std::move(write), nullptr});
        std::exception_ptr error;
        {
            std::lock_guard lock(impl_->inlineMutex);
            error = impl_->RunBatch(one).front();
        }
        // Answered unlocked, so the completion may use the store again.
        Answer(done, std::move(error));
        return;
    }
    {
        std::lock_guard lock(impl_->mutex);
        impl_->queue.push_back(Job{std::move(write), std::move(done)});
        ++impl_->submitted;
    }
    impl_->wake.notify_one();
}

void SqliteStore::Flush() {
    if (!impl_->options.backgroundWriter) return;
    std::unique_lock lock(impl_->mutex);
    const auto target = impl_->submitted;
    impl_->flushed.wait(lock, [&] { return impl_->answered >= target; });
}

}  // namespace tumbora::server
