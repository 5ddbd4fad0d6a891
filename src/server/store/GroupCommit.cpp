/*
 * Moves store writes from any number of threads onto one thread that commits them in batches. Push
 * queues a job and wakes Loop, which takes up to maxBatch_ jobs, runs them through the runner
 * without holding the lock, answers each one and then advances the count Flush waits on. RunBatch
 * is the transaction logic such a runner can use.
 */
#include "server/store/GroupCommit.hpp"

#include <spdlog/spdlog.h>

namespace tumbora::server {

std::vector<std::exception_ptr> RunBatch(BatchWriter& w, std::vector<StoreJob>& batch) {
    std::vector<std::exception_ptr> errors(batch.size());
    try {
        w.BeginWrite();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            w.Savepoint();
            try {
                batch[i].write(w);
                w.ReleaseSavepoint();
            } catch (...) {
                // The failure is noted and undone for this job alone, and the loop goes on. If the
                // undo throws as well, the outer handler fails the whole batch.
                errors[i] = std::current_exception();
                w.RollbackToSavepoint();
            }
        }
        w.Commit();
    } catch (...) {
        w.Rollback();
        const auto error = std::current_exception();
        // Overwrites errors recorded for single jobs too, since the rollback has undone all of
        // them.
        for (auto& e : errors)
            e = error;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            spdlog::error("store: a batch of {} writes failed: {}", batch.size(), e.what());
        }
    }
    return errors;
}

void AnswerWrite(const StoreDone& done, std::exception_ptr error) {
    if (!done) return;
    try {
        done(std::move(error));
    } catch (const std::exception& e) {
        spdlog::error("store: a write's completion failed: {}", e.what());
    }
}

// A limit of 0 becomes 1, because Loop would otherwise take no jobs and spin. `thread_` is
// declared last, so the other members exist before Loop starts.
GroupCommitQueue::GroupCommitQueue(std::size_t maxBatch, Runner run)
    : maxBatch_(maxBatch == 0 ? 1 : maxBatch), run_(std::move(run)), thread_([this] { Loop(); }) {}

GroupCommitQueue::~GroupCommitQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void GroupCommitQueue::Push(StoreJob job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        ++submitted_;
    }
    wake_.notify_one();
}

// Counts jobs, not batches: with 5 submitted and 3 answered it waits for 5, and later pushes do
// not prolong the wait. A completion must not call this, as its own batch is counted only after
// all its completions return.
void GroupCommitQueue::Flush() {
    std::unique_lock lock(mutex_);
    const auto target = submitted_;
    flushed_.wait(lock, [&] { return answered_ >= target; });
}

void GroupCommitQueue::Loop() {
    std::vector<StoreJob> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Checking the queue and not `stopping_` makes shutdown drain what is left first.
            if (queue_.empty()) return;  // stopping, and everything has been answered
            while (!queue_.empty() && batch.size() < maxBatch_) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        const auto errors = run_(batch);
        for (std::size_t i = 0; i < batch.size(); ++i)
            AnswerWrite(batch[i].done, errors[i]);
        {
            std::lock_guard lock(mutex_);
            answered_ += batch.size();
        }
        flushed_.notify_all();
        batch.clear();
    }
}

}  // namespace tumbora::server
