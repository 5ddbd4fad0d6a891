#pragma once
// Idle read connections kept for reuse, shared by the stores: a read takes one (or opens a new
// one) and gives it back when the connection is fit for the next read.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tumbora::server {

template <class Session>
class ReaderPool {
  public:
    explicit ReaderPool(std::function<std::unique_ptr<Session>()> open) : open_(std::move(open)) {}

    std::unique_ptr<Session> Acquire() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto reader = std::move(idle_.back());
                idle_.pop_back();
                return reader;
            }
        }
        return open_();
    }

    void Release(std::unique_ptr<Session> reader) {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(reader));
    }

  private:
    std::function<std::unique_ptr<Session>()> open_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Session>> idle_;
};

}  // namespace tumbora::server
