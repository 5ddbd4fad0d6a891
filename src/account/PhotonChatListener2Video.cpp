// The invitation dialog's video mode: an invitation to an audio or video call is shown on the
// invited device; accepting starts or extends the local session and tells both devices, declining
// tells the inviter.
#include <algorithm>

#include "account/PhotonChatListener2.hpp"
#include "game/GameManager.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "video/IVideoTable.hpp"

namespace tumbora::account {

using game::GameManager;

namespace {
void SetText(const engine::Ref<engine::GameObject>& object, const std::string& value) {
    if (auto* t = object ? object->GetComponent<engine::Text>() : nullptr) t->text = value;
}
void Show(const engine::Ref<engine::GameObject>& object, bool shown) {
    if (object) object->SetActive(shown);
}
}  // namespace

// False as soon as another animation state is current, so a dialog that is already sliding away no
// longer counts as shown although its object is still active.
bool PhotonChatListener2::DialogShown() const {
    return animator && animator->gameObject().activeInHierarchy() &&
           animator->currentState() == kAddFriendAnimation;
}

// The roles are seen from the invited device: when A calls B, B stores A in friendID and itself in
// senderID, because B sends the answer that acceptVideo or hideDialog builds from these fields.
void PhotonChatListener2::showInvitationDialogVideo(const std::string& inviterId,
                                                    const std::string& inviterName,
                                                    const std::string& ownId,
                                                    const std::string& medium, int agora,
                                                    int agoralocal) {
    friendID = inviterId;
    senderID = ownId;
    chatType = medium;
    agoraStarted = agora;
    agorastartedlocal = agoralocal;
    type = "invited";
    SetText(text, inviterName + " want to start " + medium + " chat with you");
    Show(rejectButton, true);
    Show(acceptButton, true);
    if (!animator) return;
    // The end event set in hideDiagVIdeo leaves the window inactive, so it is switched on again
    // before the animation plays.
    animator->gameObject().SetActive(true);
    animator->Play(kAddFriendAnimation);
}

void PhotonChatListener2::hideDiagVIdeo() {
    if (!animator) return;
    // The window is switched off when the animation ends, not here, or the animation would not be
    // seen. The Ref lets the event do nothing if the window is gone by then.
    animator->SetEndEvent(kInvitationDialogHide,
                          [window = engine::Ref<engine::GameObject>(&animator->gameObject())] {
                              if (window) window->SetActive(false);
                          });
    animator->Play(kInvitationDialogHide);
}

void PhotonChatListener2::acceptVideo() {
    GameManager& gm = GameManager::Instance();
    auto* table = gm.gameGUIController.As<video::IVideoTable>();
    ++count;
    if (table) {
        // A video call goes through the table's own check, any other medium through the PlayFab
        // manager; without a table neither runs, and just the partner id and the dialog change.
        if (chatType == "video") {
            accepted = "yes";
            table->checkAgoraInstance(chatType, senderID, friendID, agorastartedlocal);
        } else if (gm.playfabManager) {
            gm.playfabManager->startagoraChat(chatType, senderID);
        }
        table->sendVideoIDs(senderID, "", friendID, "startGame", 0, chatType);
    }
    gm.agoraOpponentPlayerID = friendID;
    if (table) {
        // This is the table's own list, changed in place. The search keeps ids unique, so a second
        // call from the same friend adds nothing.
        auto& partners = table->CallPartners();
        for (const std::string& id : {senderID, friendID})
            if (std::find(partners.begin(), partners.end(), id) == partners.end())
                partners.push_back(id);
        // A nonzero agoraStarted from the invitation turns the reply from "startGame" into
        // "stopCallingtext".
        table->sendVideoInvite(senderID, "", friendID,
                               agoraStarted != 0 ? "stopCallingtext" : "startGame", 0, chatType);
    }
    hideDiagVIdeo();
}

// The parameter is ignored: the refusal goes to the inviter stored in friendID.
void PhotonChatListener2::hideDialog(const std::string& /*id*/) {
    if (auto* table = GameManager::Instance().gameGUIController.As<video::IVideoTable>())
        table->sendVideoInvite(senderID, "", friendID, "stopCallingtextRejected", 0, chatType);
    hideDiagVIdeo();
}

}  // namespace tumbora::account
