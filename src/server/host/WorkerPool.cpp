/*
 * Runs queued works on a fixed set of threads that share one mutex, one condition variable and the
 * ready_ queue. Submit puts a work without key straight into ready_; a keyed work joins its key's
 * lane, and the lane itself is what ready_ holds. Run takes the front entry, runs one work with
 * the mutex released, then puts the lane back at the tail if it holds more. Stop lets the workers
 * drain ready_ before it joins them.
 */
#include "server/host/WorkerPool.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>

namespace tumbora::server {

WorkerPool::WorkerPool(std::size_t threads, std::size_t maxWaiting, int niceness)
    : maxWaiting_(maxWaiting) {
    if (threads < 1) throw std::invalid_argument("a worker pool needs at least one thread");
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this, niceness] { Run(niceness); });
}

WorkerPool::~WorkerPool() {
    Stop();
}

bool WorkerPool::Submit(std::string key, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || waiting_ >= maxWaiting_) {
            ++refused_;
            return false;
        }
        // Counts works, not entries of ready_: three works waiting under one key add 3 here but
        // one entry there.
        ++waiting_;
        if (key.empty()) {
            ready_.push_back({nullptr, std::move(work)});
        } else {
            auto [at, made] = lanes_.try_emplace(key);
            Lane& lane = at->second;
            lane.works.push_back(std::move(work));
            // A lane already there is waiting in ready_ or running: it comes back by itself.
            if (made) {
                lane.key = std::move(key);
                ready_.push_back({&lane, {}});
            }
        }
    }
    wake_.notify_one();
    return true;
}

void WorkerPool::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined with the mutex released, since the workers need it to finish.
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    std::lock_guard lock(mutex_);
    threads_.clear();
}

void WorkerPool::Run(int niceness) {
    ::pthread_setname_np(::pthread_self(), "workers");
    // On Linux a thread's niceness is its own; lowering it needs no privilege.
    if (niceness > 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
        // A lane another worker is running is not in ready_, but that worker puts it back and
        // loops again, so its works still run.
        if (ready_.empty()) return;  // stopping, and nothing is left to run
        Ready next = std::move(ready_.front());
        ready_.pop_front();
        std::function<void()> work;
        if (next.lane) {
            work = std::move(next.lane->works.front());
            next.lane->works.pop_front();
        } else {
            work = std::move(next.single);
        }
        --waiting_;
        lock.unlock();
        bool threw = false;
        try {
            work();
        } catch (...) {
            threw = true;
        }
        work = nullptr;  // what it holds goes before the lock is taken again
        lock.lock();
        if (threw) ++faults_;
        if (next.lane) {
            // The lane stayed in lanes_ during the run, even when empty, so a Submit meanwhile
            // added to it without queueing it twice.
            if (next.lane->works.empty())
                lanes_.erase(lanes_.find(next.lane->key));
            else
                ready_.push_back({next.lane, {}});
        }
        // A lane put back may be another worker's to take.
        if (!ready_.empty()) wake_.notify_one();
    }
}

std::size_t WorkerPool::Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::uint64_t WorkerPool::Refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

std::uint64_t WorkerPool::Faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

}  // namespace tumbora::server
