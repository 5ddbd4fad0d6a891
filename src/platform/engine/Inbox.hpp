#pragma once
// The one thread-safe entry into a device: network threads and service clients post work here,
// and the device runs it on its main thread at the start of the next frame.
#include <functional>
#include <mutex>
#include <vector>

namespace tumbora::engine {

class Inbox {
  public:
    void Post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }

    // Runs everything posted so far, in order. Work posted while draining waits for the next drain,
    // so one frame cannot be held up forever by work that posts more work.
    size_t Drain() {
        return Drain([](const std::function<void()>& work) { work(); });
    }
    // The same, each piece of work run through run(work) (the device runs it under its guard).
    template <class Run>
    size_t Drain(Run&& run) {
        {
            std::lock_guard lock(mutex_);
            running_.swap(queue_);
        }
        const size_t n = running_.size();
        for (auto& work : running_)
            run(work);
        running_.clear();
        return n;
    }

    bool Empty() const {
        std::lock_guard lock(mutex_);
        return queue_.empty();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> queue_;
    std::vector<std::function<void()>> running_;
};

}  // namespace tumbora::engine
