/*
 * Turns a chat status number into a friend row's word and colour. Both are chosen before either
 * widget is touched, and a missing text or image does not stop the other from changing.
 */
#include "account/PlayFabFriendScript.hpp"

#include "platform/engine/UI.hpp"
#include "platform/services/ChatClient.hpp"

namespace tumbora::account {

void PlayFabFriendScript::SetStatus(int status) {
    const char* word = nullptr;
    engine::Color colour;
    if (status == services::kChatStatusOffline) {
        word = "Offline";
        colour = kOfflineColor;
    } else if (status == services::kChatStatusOnline) {
        word = "Online";
        colour = kOnlineColor;
    } else {
        return;
    }
    if (auto* t = statusIndicatorText ? statusIndicatorText->GetComponent<engine::Text>() : nullptr)
        t->text = word;
    if (auto* i = statusIndicator ? statusIndicator->GetComponent<engine::Image>() : nullptr)
        i->color = colour;
}

}  // namespace tumbora::account
