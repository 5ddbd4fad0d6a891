#pragma once
// The login scene's start: the sign-up rewards, the choice between the login screen and the
// automatic login from the stored login type, the realtime database's root, and the
// connection-lost dialog when the last session ended on a lost connection. On a device that has
// not reached its server yet only the loading screen shows.
#include "platform/engine/Component.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::engine {
class GameObject;
class Text;
}  // namespace tumbora::engine

namespace tumbora::net {
class ConnectionLostController;
}

namespace tumbora::account {

class LoginCanvasController;

class StartScriptController : public engine::Component {
  public:
    engine::Ref<engine::Text> fbLoginCoinText, guestLoginCoinText;
    engine::Ref<engine::GameObject> splashCanvas, LoginCanvas;
    engine::Ref<LoginCanvasController> login;
    engine::Ref<net::ConnectionLostController> connectionLost;

    void Start() override;
};

}  // namespace tumbora::account
