#pragma once
// Named animation states with lengths (an event fires when a state's time is up) and a linear
// tween of a position.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/Component.hpp"
#include "platform/engine/Event.hpp"
#include "platform/engine/Math.hpp"

namespace tumbora::engine {

class Animator : public Component {
  public:
    void AddState(std::string name, double length) { states_[std::move(name)] = length; }
    bool HasState(const std::string& name) const { return states_.count(name) != 0; }
    // Starts a state over. An unknown state is logged and ignored.
    void Play(const std::string& state);
    const std::string& currentState() const { return current_; }
    bool IsPlaying(const std::string& state) const { return current_ == state && !ended_; }
    const std::vector<std::string>& played() const { return played_; }

    // Called with the state's name when a state's length has passed.
    Event<const std::string&> onStateEnd;
    // A call bound to one state's end (an animation event at its last frame).
    void SetEndEvent(const std::string& state, std::function<void()> fn) {
        endEvents_[state] = std::move(fn);
    }

    void Update() override;

  private:
    std::map<std::string, double> states_;
    std::map<std::string, std::function<void()>> endEvents_;
    std::string current_;
    double startedAt_ = 0;
    bool ended_ = true;
    std::vector<std::string> played_;
};

// Moves its object's anchored position linearly from one point to another over a duration.
class Tween : public Component {
  public:
    void MoveTo(Vec2 to, double duration, std::function<void()> done = {});
    void Cancel() { running_ = false; }
    bool running() const { return running_; }
    void Update() override;

  private:
    Vec2 from_, to_;
    double startedAt_ = 0, duration_ = 0;
    bool running_ = false;
    std::function<void()> done_;
};

}  // namespace tumbora::engine
