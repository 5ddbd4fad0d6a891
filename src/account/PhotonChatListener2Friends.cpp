// The dialog's friend-request mode.
#include "account/PhotonChatListener2.hpp"

#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::account {

// The wording is set before the window is activated, so it does not open with the previous
// result's text. A window without a text component still opens.
void ShowAddedFriendWindow(const engine::Ref<engine::GameObject>& window, bool added) {
    if (!window) return;
    if (auto* t = window->GetComponentInChildren<engine::Text>(true))
        t->text = added ? kFriendAddedText : kFriendNotAddedText;
    window->SetActive(true);
}

// The hiding state leaves the object's active flag alone, so its animation can play out; other
// states activate the object first.
void PhotonChatListener2::PlayDialog(const std::string& state) {
    if (!animator) return;
    if (state != kInvitationDialogHide) animator->gameObject().SetActive(true);
    animator->Play(state);
}

// senderID receives the display name here; the id that accept sends to the back-end is friendID.
void PhotonChatListener2::showInvitationDialog(const std::string& friendId,
                                               const std::string& senderName,
                                               const std::string& room) {
    friendID = friendId;
    if (rejectButton) rejectButton->SetActive(true);
    if (acceptButton) acceptButton->SetActive(true);
    senderID = senderName;
    roomName = room;
    type = "invited";
    if (auto* t = text ? text->GetComponent<engine::Text>() : nullptr)
        t->text = senderName + " want to add you to Friends";
    PlayDialog(kAddFriendAnimation);
}

// The dialog is told to hide without waiting for the back-end's answer. This component may be gone
// when that answer comes, so the callbacks hold a Ref and test it. Without a client the failure
// text appears immediately.
void PhotonChatListener2::accept() {
    const engine::Ref<PhotonChatListener2> self(this);
    if (auto* backend = app().Service<services::BackendClient>()) {
        // Copied so the warning names the friend asked for, even if a newer request has replaced
        // friendID.
        const std::string id = friendID;
        backend->AddFriend(
            id,
            [self] {
                if (self) ShowAddedFriendWindow(self->addedFriendWindow, true);
            },
            [self, id](const services::BackendError& e) {
                if (!self) return;
                self->app().log().warn("friend request: adding {} failed: {}", id, e.code);
                ShowAddedFriendWindow(self->addedFriendWindow, false);
            });
    } else {
        app().log().error("friend request: this device has no back-end client");
        ShowAddedFriendWindow(addedFriendWindow, false);
    }
    PlayDialog(kInvitationDialogHide);
}

}  // namespace tumbora::account
