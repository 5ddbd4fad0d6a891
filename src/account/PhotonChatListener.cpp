/*
 * Shows a private-room invitation and carries an accepted one through to the join.
 * showInvitationDialog stores the room and puts the stake in GameManager; hideDialog then joins
 * directly, or leaves the current room first and lets OnConnectedToMaster continue. Both paths
 * meet in JoinRoom, which starts the JoinWhenFound coroutine. leftRoom and Joined carry the
 * progress between these calls and are reset by each invitation shown.
 */
#include "account/PhotonChatListener.hpp"

#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::account {

using game::GameManager;

namespace {

void SetText(const engine::Ref<engine::GameObject>& object, const std::string& value) {
    if (auto* t = object ? object->GetComponent<engine::Text>() : nullptr) t->text = value;
}
void Show(const engine::Ref<engine::GameObject>& object, bool on) {
    if (object) object->SetActive(on);
}

// How long a join waits for the room service's answer about the room's name.
constexpr double kFindRoomSeconds = 10;

}  // namespace

void PhotonChatListener::Awake() {
    GameManager::Instance().invitationDialog = engine::Ref<engine::GameObject>(&gameObject());
    room_ = app().Service<services::RoomClient>();
}

// The room client is handed this object itself, so the registration has to end before the object
// does. callbacksAdded_ keeps adds and removes paired, which lets OnDestroy call OnDisable again
// without a second removal.
void PhotonChatListener::OnEnable() {
    if (!room_ || callbacksAdded_) return;
    room_->AddCallbackTarget(this);
    callbacksAdded_ = true;
}

void PhotonChatListener::OnDisable() {
    if (!room_ || !callbacksAdded_) return;
    room_->RemoveCallbackTarget(this);
    callbacksAdded_ = false;
}

void PhotonChatListener::OnDestroy() {
    OnDisable();
}

// Being active is not enough: hideDialog only plays the hide state and does not deactivate the
// window itself.
bool PhotonChatListener::DialogShown() const {
    return animator && animator->gameObject().activeInHierarchy() &&
           animator->currentState() == kInvitationDialogShow;
}

void PhotonChatListener::showInvitationDialog(int /*type*/, const std::string& name,
                                              const std::string& id, const std::string& room,
                                              int /*tableNumber*/) {
    if (app().prefs().GetInt(game::StaticStrings::PrivateRoomKey, 0) != 0) {
        app().log().info("invitation: private-room requests are off; ignored");
        return;
    }
    // The stake arrives as the chat text's own decimal field, checked by its parser.
    int stake = 0;
    // std::stoi throws for text without a leading number and for a value beyond int's range. Both
    // return before any field changes, so an earlier invitation stays as it was. For "500" the
    // stake becomes 500, while senderID keeps the text.
    try {
        stake = std::stoi(id);
    } catch (const std::exception&) {
        app().log().warn("invitation: stake '{}' is no number; ignored", id);
        return;
    }
    auto& gm = GameManager::Instance();
    gm.payoutCoins = stake;
    leftRoom = false;
    Joined = false;
    SetText(payoutCoinsText, std::to_string(gm.payoutCoins));
    Show(acceptButton, true);
    Show(rejectButton, true);
    Show(okButton, false);
    senderID = id;
    roomName = room;
    type = "invited";
    SetText(text, name + " invite you to private room.");
    if (animator) {
        animator->gameObject().SetActive(true);
        animator->Play(kInvitationDialogShow);
    }
}

void PhotonChatListener::hideDialog(const std::string& answer) {
    if (animator) animator->Play("InvitationDialogHide");
    if (answer != "accepted") return;
    auto& gm = GameManager::Instance();
    // Too few coins: said at once, before the player gives up the table it is at.
    if (gm.myPlayerData.GetCoins() < gm.payoutCoins) {
        ShowTooFewCoins();
        return;
    }
    gm.type = game::MyGameType::Private;
    gm.JoinedByID = true;
    if (room_ && room_->InRoom()) {
        leftRoom = true;
        room_->LeaveRoom(true);
    } else {
        JoinRoom("accepted");
    }
}

// leftRoom filters out connections that do not belong to an accepted invitation. Joined is set
// even if JoinRoom refuses for lack of coins, so a later reconnect does not try again.
void PhotonChatListener::OnConnectedToMaster() {
    if (!leftRoom || Joined) return;
    JoinRoom("accepted");
    Joined = true;
}

void PhotonChatListener::ShowTooFewCoins() {
    Show(GameManager::Instance().dialog, true);
}

void PhotonChatListener::JoinRoom(const std::string& answer) {
    if (answer != "accepted") return;
    auto& gm = GameManager::Instance();
    // Tested again because coins or stake may have changed while the room was being left. Equal is
    // enough: 500 coins pass a stake of 500, 499 do not.
    if (gm.myPlayerData.GetCoins() < gm.payoutCoins) {
        ShowTooFewCoins();
        return;
    }
    StartCoroutine(JoinWhenFound(roomName));
    if (showMatchmaking) showMatchmaking();
}

// The room service is asked for the room by its name first; the join follows its answer, and
// is refused when the room's own stake is more than the player's coins.
engine::Routine PhotonChatListener::JoinWhenFound(std::string room) {
    auto& gm = GameManager::Instance();
    net::PlayFabManager* manager = gm.playfabManager.get();
    if (!manager) {
        app().log().error("invitation: no persistent manager; room {} not joined", room);
        co_return;
    }
    // The manager may be destroyed between frames, so it is held through a Ref and tested after
    // each wait.
    const engine::Ref<net::PlayFabManager> alive(manager);
    // The result is ignored here: the second call below decides. With the clock at 100 the wait
    // ends at about 110, and the second call is made even if no answer came.
    manager->JoinRoomByCode(room);
    const double until = app().clock().Now() + kFindRoomSeconds;
    while (alive && !alive->codeLookup.answered && app().clock().Now() < until)
        co_await engine::NextFrame{};
    if (!alive) co_return;
    switch (alive->JoinRoomByCode(room)) {
        case net::PlayFabManager::CodeJoin::Sent:
            break;
        case net::PlayFabManager::CodeJoin::NotEnoughCoins:
            ShowTooFewCoins();
            break;
        case net::PlayFabManager::CodeJoin::NoSuchRoom:
            app().log().warn("invitation: room {} is gone", room);
            if (alive->joinFailed) alive->joinFailed();
            break;
    }
}

}  // namespace tumbora::account
