#pragma once
// One back-end friend's row of the friends window: whose row it is and its online state.
#include <string>

#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Math.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::account {

inline constexpr engine::Color kOnlineColor = engine::Color::Hex(0x2fb344);
inline constexpr engine::Color kOfflineColor = engine::Color::Hex(0xd63939);

class PlayFabFriendScript : public engine::Component {
  public:
    std::string playfabID;
    engine::Ref<engine::GameObject> statusIndicator;      // an image
    engine::Ref<engine::GameObject> statusIndicatorText;  // a text

    // 0: "Offline" in red; 2: "Online" in green; other values change nothing.
    void SetStatus(int status);
};

}  // namespace tumbora::account
