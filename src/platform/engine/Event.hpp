#pragma once
// A list of listeners, as UI controls offer them (a button's click, a toggle's change).
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tumbora::engine {

template <class... Args>
class Event {
  public:
    using Listener = std::function<void(Args...)>;

    uint64_t AddListener(Listener fn) {
        listeners_.emplace_back(++next_, std::move(fn));
        return next_;
    }
    void RemoveListener(uint64_t id) {
        std::erase_if(listeners_, [id](auto& l) { return l.first == id; });
    }
    void RemoveAllListeners() { listeners_.clear(); }
    size_t ListenerCount() const { return listeners_.size(); }

    // Listeners added or removed by a listener take effect from the next invocation.
    void Invoke(Args... args) const {
        auto copy = listeners_;
        for (auto& [id, fn] : copy)
            fn(args...);
    }

  private:
    std::vector<std::pair<uint64_t, Listener>> listeners_;
    uint64_t next_ = 0;
};

}  // namespace tumbora::engine
