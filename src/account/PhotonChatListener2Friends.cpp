// The dialog's friend-request mode.
#include "account/PhotonChatListener2.hpp"

#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::account {

void PhotonChatListener2::PlayDialog(const std::string& state) {
    if (!animator) return;
    if (state != kInvitationDialogHide) animator->gameObject().SetActive(true);
    animator->Play(state);
}

void PhotonChatListener2::showInvitationDialog(const std::string& friendId, const std::string& senderName,
                                               const std::string& room) {
    friendID = friendId;
    if (rejectButton) rejectButton->SetActive(true);
    if (acceptButton) acceptButton->SetActive(true);
    senderID = senderName;
    roomName = room;
    type = "invited";
    if (auto* t = text ? text->GetComponent<engine::Text>() : nullptr) t->text = senderName + " want to add you to Friends";
    PlayDialog(kAddFriendAnimation);
}

void PhotonChatListener2::accept() {
    const engine::Ref<PhotonChatListener2> self(this);
    auto showConfirmation = [self] {
        if (self && self->addedFriendWindow) self->addedFriendWindow->SetActive(true);
    };
    if (auto* backend = app().Service<services::BackendClient>()) {
        const std::string id = friendID;
        backend->AddFriend(id, showConfirmation, [self, showConfirmation, id](const services::BackendError& e) {
            if (!self) return;
            self->app().log().warn("friend request: adding {} failed: {}", id, e.code);
            showConfirmation();
        });
    } else {
        app().log().error("friend request: this device has no back-end client");
        showConfirmation();
    }
    PlayDialog(kInvitationDialogHide);
}

}  // namespace tumbora::account
