#pragma once
// Threads for the work that may wait (password hashes, store reads and writes), so the loop that
// relays rooms, chat and video never does. Bounded both ways: a set number of threads, and a set
// number of works waiting; past that a work is refused at once (the caller answers "busy")
// rather than queued without end. Works given the same key run one at a time in the order they
// were given (one account's calls keep their order); works of other keys, or of none, run side
// by side.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tumbora::server {

class WorkerPool {
  public:
    // `threads` at least 1; `maxWaiting` works may wait (running ones not counted). `niceness`
    // above 0 runs the workers below the process's other threads (the relay loop), so a hash
    // takes only the processor time they leave.
    WorkerPool(std::size_t threads, std::size_t maxWaiting, int niceness = 0);
    // Runs what is waiting, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `work` for a worker; false (and `work` dropped unrun) when maxWaiting works wait
    // already or the pool is stopping. `key` empty: no order with any other work. A work that
    // throws is counted and the pool goes on.
    bool Submit(std::string key, std::function<void()> work);
    // Runs what is waiting and joins; later Submits are refused.
    void Stop();

    std::size_t Waiting() const;
    std::uint64_t Refused() const;
    std::uint64_t Faults() const;

  private:
    // The works of one key; it exists while some wait or one runs, and is in ready_ only while
    // none runs.
    struct Lane {
        std::string key;
        std::deque<std::function<void()>> works;
    };
    struct Ready {
        Lane* lane = nullptr;          // a keyed work: the lane's first
        std::function<void()> single;  // a work without key
    };
    void Run(int niceness);

    const std::size_t maxWaiting_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Ready> ready_;
    std::unordered_map<std::string, Lane> lanes_;  // elements stay put when it rehashes
    std::size_t waiting_ = 0;
    std::uint64_t refused_ = 0, faults_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tumbora::server
