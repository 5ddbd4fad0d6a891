#pragma once
// The table's view of the game rules: the turn controller of the board in play.
#include <concepts>
#include <memory>

#include "platform/engine/Object.hpp"

namespace tumbora::game {

class IMiniGame {
public:
    virtual ~IMiniGame() = default;

    virtual void setMyTurn() = 0;        // the local player's turn begins
    virtual void setOpponentTurn() = 0;  // the local player's turn has ended
    virtual void CheckShot() = 0;
    virtual void BotTurn(bool first) = 0;  // a bot's roll; `first` at the start of its turn
};

// A reference to the turn controller that turns null when the controller is destroyed (with its
// scene), like engine::Ref. The controller is an engine object (a component) implementing
// IMiniGame.
class MiniGameRef {
public:
    MiniGameRef() = default;
    MiniGameRef(std::nullptr_t) {}
    template <class T>
        requires std::derived_from<T, IMiniGame> && std::derived_from<T, engine::Object>
    MiniGameRef(T* controller) : game_(controller) {
        if (controller) life_ = static_cast<const engine::Object*>(controller)->LifeToken();
    }

    IMiniGame* get() const { return (game_ && !life_.expired()) ? game_ : nullptr; }
    IMiniGame* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    IMiniGame* game_ = nullptr;
    std::weak_ptr<void> life_;
};

}  // namespace tumbora::game
