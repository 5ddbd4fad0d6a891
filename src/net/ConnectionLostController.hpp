#pragma once
// The persistent dialogs that report a lost connection: the connection-lost dialog, whose button
// signs in again with the stored login type while the master server was never reached in this
// session, and the reconnect window, which only registers itself. Both are made by the login
// scene and survive every scene load.
#include <functional>

#include "platform/engine/Component.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::engine {
class GameObject;
}

namespace tumbora::net {

class ConnectionLostController : public engine::Component {
  public:
    engine::Ref<engine::GameObject> canvas;
    // The social network's login, for the stored type "Facebook" (set where the social
    // component exists).
    std::function<void()> onSocialRetry;

    // Persists, registers itself as GameManager::connectionLost.
    void Start() override;
    void showDialog();
    void hideDialog();
    bool shown() const;
    void destroy();
    // The dialog's button.
    void closeApp();
};

class ReconnectWindowController : public engine::Component {
  public:
    engine::Ref<engine::GameObject> window;
    // Persists, puts `window` into GameManager::reconnectingWindow.
    void Start() override;
    void destroy();
};

}  // namespace tumbora::net
