#pragma once
// The components and service handles that the session state refers to, declared so that it can
// hold references to them without depending on their code. Each component lives in the
// namespace of its folder (net/ -> tumbora::net, ...), services in tumbora::services.
//
// The game is the bottom component layer: it names these types but never sees their headers.
// Code of a layer that sees a component's header uses it as itself (ComponentRef::get); code of
// a lower layer reaches it only through an interface of its own layer that the component
// implements (ComponentRef::As), as the turn controller reaches the table through IGameTable.
#include <cstddef>
#include <type_traits>

#include "platform/engine/Component.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::net {
class PlayFabManager;
class ControlAvatars;
class ConnectionLostController;
}  // namespace tumbora::net

namespace tumbora::table {
class GameGUIController;
}  // namespace tumbora::table

namespace tumbora::account {
class FacebookManager;
class FacebookFriendsMenu;
}  // namespace tumbora::account

namespace tumbora::menu {
class AdControllerNew;
class InterstitialAdsControllerScript;
class InitMenuScript;
}  // namespace tumbora::menu

namespace tumbora::video {
class AgoraInterface;
}  // namespace tumbora::video

namespace tumbora::services {
class ChatClient;
class VideoEngine;
class RealtimeDatabase;
}  // namespace tumbora::services

namespace tumbora::game {

// A reference to a registered component of type T, declared above, that turns null when the
// component is destroyed. get() needs T's header; As<I>() needs only the interface's.
template <class T>
class ComponentRef {
  public:
    ComponentRef() = default;
    ComponentRef(std::nullptr_t) {}
    template <class U>
    requires std::is_same_v<U, T> ComponentRef(U* component) : component_(component) {}

    T* get() const { return static_cast<T*>(component_.get()); }
    T* operator->() const { return get(); }
    // The component as an interface it implements; null when it is gone or does not implement I.
    template <class I>
    I* As() const {
        return dynamic_cast<I*>(component_.get());
    }
    explicit operator bool() const { return bool(component_); }
    void reset() { component_.reset(); }

  private:
    engine::Ref<engine::Component> component_;
};

}  // namespace tumbora::game
