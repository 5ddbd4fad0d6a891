#pragma once
// Group commit, shared by the stores: queued writes are taken in batches by one thread, each
// batch runs in one transaction with every write in its own savepoint (a failing write is undone
// alone), and each write is answered on that thread once the commit has returned.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "server/store/Store.hpp"

namespace tumbora::server {

// A connection able to run a batch: a writer with the transaction control a batch needs.
class BatchWriter : public StoreWriter {
  public:
    virtual void BeginWrite() = 0;
    virtual void Savepoint() = 0;
    virtual void ReleaseSavepoint() = 0;
    virtual void RollbackToSavepoint() = 0;
    virtual void Commit() = 0;
    // Undoes whatever is open; never throws.
    virtual void Rollback() = 0;
};

struct StoreJob {
    std::function<void(StoreWriter&)> write;
    StoreDone done;
};

// Runs the batch in one transaction; returns each job's error (nullptr once committed). When
// the transaction itself fails (BEGIN, a savepoint or COMMIT), every job gets that error.
std::vector<std::exception_ptr> RunBatch(BatchWriter& writer, std::vector<StoreJob>& batch);

// Calls `done`; an exception from it is logged, never passed on.
void AnswerWrite(const StoreDone& done, std::exception_ptr error);

class GroupCommitQueue {
  public:
    using Runner = std::function<std::vector<std::exception_ptr>(std::vector<StoreJob>&)>;
    // `run` commits one batch of at most `maxBatch` jobs, on the queue's own thread.
    GroupCommitQueue(std::size_t maxBatch, Runner run);
    // Answers every queued write first.
    ~GroupCommitQueue();
    GroupCommitQueue(const GroupCommitQueue&) = delete;
    GroupCommitQueue& operator=(const GroupCommitQueue&) = delete;

    void Push(StoreJob job);
    // Returns once every job pushed before the call has been answered.
    void Flush();

  private:
    void Loop();

    std::size_t maxBatch_;
    Runner run_;
    std::mutex mutex_;
    std::condition_variable wake_, flushed_;
    std::deque<StoreJob> queue_;
    std::uint64_t submitted_ = 0, answered_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tumbora::server
