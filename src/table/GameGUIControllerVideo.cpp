// Audio and video calls between the seats of a private table: ringing from a seat's buttons,
// the invitation and its answer (event 181), the ids of the call's partners (184), hanging up
// (182), the seats' call pictures, and the end of the local video session when the last partner
// is gone. Every call event names its sender in field 1 and is dropped unless that member sent it.
//
// An audio call turns to video with the video toggle of the running call: that side's picture
// goes on and its video id is announced (183). A partner in the call answers with its own when
// its camera is allowed; one whose camera is refused withdraws (185) and stays audio-only, and
// the asking side then turns its picture off again. A withdrawal ends the video of the partners
// it leaves without anyone sending theirs, so the call is audio again on every side.
#include <algorithm>

#include "account/PhotonChatListener2.hpp"
#include "game/GameManager.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "platform/services/VideoEngine.hpp"
#include "table/GameGUIController.hpp"
#include "table/PlayerAvatarController.hpp"
#include "table/TableText.hpp"
#include "video/AgoraInterface.hpp"
#include "video/VideoSeatControls.hpp"

namespace tumbora::table {

using detail::Show;
using game::GameManager;

namespace {

constexpr const char* kVideoPicture = "Sprites/video";
constexpr const char* kAudioPicture = "Sprites/volume";
constexpr const char* kCallEndPicture = "Sprites/call_end_ico";
constexpr double kRejectedTextSeconds = 5;
const engine::Color kRejectedColor = engine::Color::Hex(0xFF0000);

// Null both for a missing object and for one without an image, so callers need a single test.
engine::Image* ImageOf(const engine::Ref<engine::GameObject>& o) {
    return o ? o->GetComponent<engine::Image>() : nullptr;
}

// A seat is in a call for a medium while that medium's button shows the end-call picture.
bool ShowsCallEnd(const engine::Ref<engine::GameObject>& button) {
    const auto* image = ImageOf(button);
    // The name is searched rather than compared, so "Sprites/call_end_ico" and "call_end_ico" both
    // count. This text has to stay in step with kCallEndPicture, or a running call would no longer
    // be recognised and its button would ring again instead of hanging up.
    return image && image->sprite && image->sprite->name.find("call_end_ico") != std::string::npos;
}

void SetPicture(const engine::Ref<engine::GameObject>& button, const char* path) {
    if (auto* image = ImageOf(button)) image->sprite = button->app().resources().LoadSprite(path);
}

void SetInteractable(const engine::Ref<engine::GameObject>& button, bool interactable) {
    if (auto* b = button ? button->GetComponent<engine::Button>() : nullptr)
        b->interactable = interactable;
}

// Also makes the object visible. Without a text component nothing changes, not even the
// visibility.
void SetCallingText(const engine::Ref<engine::GameObject>& object, const std::string& text,
                    engine::Color color) {
    auto* t = object ? object->GetComponent<engine::Text>() : nullptr;
    if (!t) return;
    t->text = text;
    t->color = color;
    object->SetActive(true);
}

// Keeps the list free of duplicates. The end of a session is decided by the size of
// PlayersUIDsLocal, so an id listed twice would keep a dead call open.
void AddAbsent(std::vector<std::string>& list, const std::string& id) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

account::PhotonChatListener2* DialogOf(const engine::Ref<engine::GameObject>& holder) {
    return holder ? holder->GetComponent<account::PhotonChatListener2>() : nullptr;
}

}  // namespace

// ---- buttons and ringing

void GameGUIController::BindCallButtons(int slot, const std::string& id) {
    // A slot can be bound again for another player: the old listeners go first, or one click would
    // act for both. The id is captured by value and stays with the button until the next binding.
    auto bind = [](const SceneObject& object, std::function<void()> click) {
        if (auto* button = object ? object->GetComponent<engine::Button>() : nullptr) {
            button->onClick.RemoveAllListeners();
            button->onClick.AddListener(std::move(click));
        }
    };
    bind(PlayersVideoButton[slot], [this, id, slot] { VideoButtonClick(id, slot); });
    bind(PlayersAudioButton[slot], [this, id] { AudioButtonClick(id); });
}

void GameGUIController::VideoButtonClick(const std::string& id, int /*ind*/) {
    RingOrHangUp(id, "video");
}
void GameGUIController::AudioButtonClick(const std::string& id) {
    RingOrHangUp(id, "audio");
}

// One button does both jobs, and its picture decides which: the end-call picture means hang up,
// another one means ring. Outside a private table, or on a seat that is no longer active, a click
// sends nothing.
void GameGUIController::RingOrHangUp(const std::string& id, const std::string& medium) {
    GameManager& gm = GameManager::Instance();
    if (gm.type != game::MyGameType::Private || playerObjects.empty()) return;
    const int found = GetPlayerPosition(id);
    const int seatIndex = found < 0 ? 0 : found;
    CurrentPlayerID = id;
    const auto* dialog = DialogOf(invitiationDialogVideo);
    // The count goes up in OnCallControl when an invited player accepts, so "1" tells the other
    // side that this device has already started a call.
    const std::string flag = dialog && dialog->count > 0 ? "1" : "0";
    auto* panel = Panel(seatIndex);
    if (!panel || !panel->Active) return;
    if (ShowsCallEnd(medium == "video" ? panel->VideoButton : panel->AudioButton))
        return HangUp(seatIndex, id, medium, flag);
    // The empty chat type makes the last field the flag, which the invited device reads back as 1
    // or 0. Both buttons then stay disabled while it rings, so that no second invitation goes out.
    // MarkInCall or ShowRejected enables them again once the answer arrives.
    sendVideoInvite(myId, gm.nameMy, id, medium, flag == "1" ? 1 : 0, "");
    SetCallingText(panel->callingText, "Ringing...", engine::Color::White());
    SetInteractable(panel->VideoButton, false);
    SetInteractable(panel->AudioButton, false);
}

// Ends the call from this side: the seat's buttons go back to their idle state, the partner is
// told, and then the partner's data is dropped here. OnCloseCall does the matching work on the
// partner's device.
void GameGUIController::HangUp(int seatIndex, const std::string& id, const std::string& medium,
                               const std::string& flag) {
    GameManager& gm = GameManager::Instance();
    auto* panel = Panel(seatIndex);
    if (!panel) return;
    SetPicture(medium == "video" ? panel->VideoButton : panel->AudioButton,
               medium == "video" ? kVideoPicture : kAudioPicture);
    Show(panel->VideoButtonMute, true);
    Show(panel->AudioButtonMute, true);
    SetInteractable(panel->VideoButton, true);
    SetInteractable(panel->AudioButton, true);
    playerObjects[seatIndex]->videochatInvite = 0;
    if (medium == "video") {
        gm.lastVideoCallPlaceholder = seatIndex;
        gm.lastVideoCallPlayfabID = id;
    }
    // The partner is named as the other party, and OnCloseCall acts only on the device whose own
    // id stands there. The rest of the table ignores the event.
    Raise(EnumPhoton::SendAgoraCloseCall,
          protocol::Format(protocol::CallText{myId, gm.nameMy, id, medium, flag}), true);
    if (gm.agoraappInstance)
        gm.agoraappInstance->deleteSpecificVideoData(id);
    else
        std::erase(PlayersUIDsLocal, id);
    // The list holds this player's own id beside those of the partners, so a single entry means
    // that nobody is left to talk to. With {me, A}, dropping A leaves 1 and ends the session; with
    // {me, A, B} it leaves 2 and the call with B goes on.
    if (PlayersUIDsLocal.size() == 1) EndVideoSession();
}

engine::GameObject* GameGUIController::SlotObject(int slot) const {
    // Null for a slot outside the list, so a seat index of -1 can be passed in.
    return slot >= 0 && slot < int(Players.size()) ? Players[size_t(slot)].get() : nullptr;
}

video::IVideoPanel* GameGUIController::SeatPanel(int seatIndex) const {
    return Panel(seatIndex);
}

void GameGUIController::sendVideoInvite(const std::string& id, const std::string& name,
                                        const std::string& idtostart, const std::string& type,
                                        int agora, const std::string& chatType) {
    // The last field has two uses. An empty chat type with agora 1 sends "1", as a ring does; chat
    // type "video" sends "video" and drops the number, which is the form OnCallControl reads its
    // medium from.
    const std::string last = chatType.empty() ? std::to_string(agora) : chatType;
    Raise(EnumPhoton::SendVideoInvite,
          protocol::Format(protocol::CallText{id, name, idtostart, type, last}), true);
}

void GameGUIController::sendVideoIDs(const std::string& id, const std::string& name,
                                     const std::string& idtostart, const std::string& type,
                                     int agora, const std::string& chatType) {
    // Same layout as an invitation, but the receiver of this event uses just the two ids.
    const std::string last = chatType.empty() ? std::to_string(agora) : chatType;
    Raise(EnumPhoton::SendPlayFabid,
          protocol::Format(protocol::CallText{id, name, idtostart, type, last}), true);
}

// ---- session

std::uint32_t GameGUIController::getUidFromId(const std::string& id) const {
    // The first readable entry of the player wins and unreadable ones are skipped.
    for (const auto& entry : AllPlayerFinalUIDs) {
        const auto parsed = protocol::ParsePlayerVideoUid(entry);
        if (parsed && parsed->playerId == id) return parsed->uid;
    }
    // Zero stands for "no video id known"; OnCallControl tests for it before it places a picture.
    return 0;
}

// With a dialog count of 0 or 1, or no dialog at all, the chat is started through the PlayFab
// manager. From 2 on the running session is kept and just the friend's picture is put on the
// friend's seat.
void GameGUIController::checkAgoraInstance(const std::string& chatType, const std::string& senderID,
                                           const std::string& friendID, int /*agorastarted*/) {
    GameManager& gm = GameManager::Instance();
    const auto* dialog = DialogOf(invitiationDialogVideo);
    if (!dialog || dialog->count < 2) {
        if (gm.playfabManager) gm.playfabManager->startagoraChat(chatType, senderID);
        return;
    }
    const int seat = GetPlayerPosition(friendID);
    if (seat < 0 || !gm.agoraappInstance) return;
    for (const auto& entry : AllPlayerFinalUIDs) {
        const auto parsed = protocol::ParsePlayerVideoUid(entry);
        if (parsed && parsed->playerId == friendID)
            gm.agoraappInstance->setvideo(getUidFromId(friendID), seat);
    }
    // The partner is no longer waited for, even when no entry gave a picture, so
    // BindVideoPlaceholder will not place one for this id later.
    gm.agoraOpponentPlayerID.clear();
}

// Puts an arriving video on the seat of the partner being waited for, whose id MarkInCall stored.
// Three things must agree: the seat's id, an end-call picture on its video button, and an entry
// that pairs this id with this uid.
void GameGUIController::BindVideoPlaceholder(std::uint32_t uid) {
    GameManager& gm = GameManager::Instance();
    gm.isAgoraIDAdded = false;
    if (!gm.agoraappInstance) return;
    for (int seat = 0; seat < int(playerObjects.size()); ++seat) {
        auto* panel = Panel(seat);
        if (playerObjects[seat]->id != gm.agoraOpponentPlayerID || !panel ||
            !ShowsCallEnd(panel->VideoButton))
            continue;
        // Only the partner's own entry: another member's video must not land on the partner's seat.
        for (const auto& entry : AllPlayerFinalUIDs) {
            const auto parsed = protocol::ParsePlayerVideoUid(entry);
            if (!parsed || parsed->playerId != playerObjects[seat]->id || parsed->uid != uid)
                continue;
            gm.agoraappInstance->setvideo(uid, seat);
            // The wait for this partner is over. MarkInCall stores an id again when the next call
            // is answered.
            gm.agoraOpponentPlayerID.clear();
        }
    }
}

void GameGUIController::startchat() {
    GameManager& gm = GameManager::Instance();
    // Only the room's master client starts the chat, so the devices at the table do not each start
    // one.
    if (!room_ || !room_->IsMasterClient() || playerObjects.empty() || !gm.playfabManager) return;
    gm.playfabManager->startagoraChat("video", playerObjects[0]->id);
}

void GameGUIController::ResetVideoDialog() {
    if (auto* dialog = DialogOf(invitiationDialogVideo)) dialog->ResetVideo();
}

void GameGUIController::EndVideoSession() {
    GameManager& gm = GameManager::Instance();
    // The local copy keeps the session referenced through the whole teardown, also after the
    // manager's own reference is reset below.
    if (auto session = gm.agoraappInstance) {
        // The order matters: the pictures go while the session still works, the channel is left
        // before the engine is unloaded, and the shared references are cleared last, so later
        // tests of agoraappInstance find no half-closed session.
        session->DeleteAllPlaceholders();
        session->leaveChannel();
        session->unloadEngine();
        gm.agoraappInstance.reset();
        gm.agoraEngine = nullptr;
        if (gm.playfabManager) gm.playfabManager->agoraapp.reset();
    }
    // Runs without a session too, so the dialog is reset even for a call that never got as far as
    // one.
    ResetVideoDialog();
}

// ---- an audio call that turns to video

bool GameGUIController::IsCallPartner(const std::string& id) const {
    // The list also contains this player's own id, which must not count as a partner.
    return id != myId && std::find(PlayersUIDsLocal.begin(), PlayersUIDsLocal.end(), id) !=
                             PlayersUIDsLocal.end();
}

// Returns true only when the local picture was really switched. It needs a session with an engine
// and at least one partner besides this player; otherwise nothing changes and the toggle keeps its
// label.
bool GameGUIController::SwitchCallVideo(bool video) {
    GameManager& gm = GameManager::Instance();
    const auto session = gm.agoraappInstance;
    if (!session || !session->mRtcEngine ||
        std::none_of(PlayersUIDsLocal.begin(), PlayersUIDsLocal.end(),
                     [&](const std::string& id) { return IsCallPartner(id); }))
        return false;
    if (!video) {
        // A call that began as video keeps sending; the toggle only hides its pictures.
        if (!session->switchedToVideo) return false;
        session->stopLocalVideo();
        ShowVideoToggle(false);
        return true;
    }
    // A startVideoCall of 1 rules out switching on here, and OnPartnerVideo likewise calls this
    // method only while it is 0.
    if (gm.startVideoCall == 1) return false;
    if (!app().device().HasPermission(services::kCameraPermission)) {
        // The answer is not waited for. This attempt fails even if the player then allows the
        // camera, and another one is needed to turn the picture on.
        app().device().RequestPermission(services::kCameraPermission);
        app().log().warn("video: the camera is not allowed; the call stays audio-only");
        ShowVideoToggle(false);
        return false;
    }
    session->startLocalVideo();
    if (gm.playfabManager) gm.playfabManager->bindSurfaceVideoForLocalPlayer();
    // Partners whose pictures already come (both turned the toggle at once).
    for (const auto& entry : PlayersUIDs) {
        // PlayersUIDs and AllPlayerFinalUIDs are separate lists with separate parsers: this one
        // takes ParseSendAgoraUids, the other ParsePlayerVideoUid.
        const auto parsed = protocol::ParseSendAgoraUids(std::string_view(entry));
        if (parsed && IsCallPartner(parsed->playerId))
            session->setvideo(parsed->uid, GetPlayerPosition(parsed->playerId));
    }
    ShowVideoToggle(true);
    return true;
}

// Handles a partner's announced picture. The sender has to be in the call and have a seat here, so
// a video from elsewhere at the table is ignored.
void GameGUIController::OnPartnerVideo(const std::string& id, std::uint32_t uid) {
    GameManager& gm = GameManager::Instance();
    const auto session = gm.agoraappInstance;
    const int seat = GetPlayerPosition(id);
    if (!session || seat < 0 || !IsCallPartner(id)) return;
    // The camera is checked before SwitchCallVideo is called, because that method would ask for
    // the permission and return false without telling the partner, who would go on waiting for a
    // picture.
    if (gm.startVideoCall == 0) {
        // The partner turned its picture on: answer with ours, or say that none will come.
        if (!app().device().HasPermission(services::kCameraPermission)) {
            app().log().info("video: the camera is refused; the call with {} stays audio-only", id);
            Raise(EnumPhoton::SendAgoraUidsClose,
                  protocol::Format(protocol::SendAgoraUidsClose{myId}), true);
            return;
        }
        if (!SwitchCallVideo(true)) return;
    }
    // Reached either with the local video just switched on or with a startVideoCall other than 0.
    // In both cases the picture is placed only if the session has turned to video.
    if (session->switchedToVideo) session->setvideo(uid, seat);
}

// Takes one partner out of the video part of the call; the sound is not touched. A uid other than
// 0 has a picture to remove, while 0 leads to the notice on the seat.
void GameGUIController::OnPartnerVideoGone(const std::string& id, std::uint32_t uid) {
    GameManager& gm = GameManager::Instance();
    const auto session = gm.agoraappInstance;
    if (!session || !session->switchedToVideo || !IsCallPartner(id)) return;
    if (uid != 0) {
        session->removeVideo(uid);
    } else if (auto* panel = Panel(GetPlayerPosition(id))) {
        // It never sent a picture: its side refused the camera.
        SetCallingText(panel->callingText, "Rejected", kRejectedColor);
        StartCoroutine(HideRejectedText(id));
    }
    // The leaving partner's own entry must already be gone from PlayersUIDs when this runs, or it
    // would count as one that still sends and the local picture would stay on.
    for (const auto& entry : PlayersUIDs) {
        const auto parsed = protocol::ParseSendAgoraUids(std::string_view(entry));
        if (parsed && IsCallPartner(parsed->playerId)) return;  // another partner still sends
    }
    // Nobody in the call sends a picture any more, so the local one stops as well and the toggle
    // offers video again.
    session->stopLocalVideo();
    ShowVideoToggle(false);
}

void GameGUIController::ShowVideoToggle(bool video) {
    auto* toggle = app().FindObjectOfType<video::VideoChatController>();
    auto* text = toggle && toggle->label ? toggle->label->GetComponent<engine::Text>() : nullptr;
    // The label names what the next press will do, not the present state: "Disable Video" is shown
    // while the video is on.
    if (text) text->text = video ? "Disable Video" : "Enable Video";
}

// ---- seat states

void GameGUIController::MarkInCall(int seatIndex, const std::string& medium) {
    // Turns a ringing seat into one in a call. The end-call picture set here is the state itself:
    // RingOrHangUp and BindVideoPlaceholder read it back from the button.
    GameManager& gm = GameManager::Instance();
    auto* panel = Panel(seatIndex);
    if (!panel) return;
    Show(panel->callingText, false);
    playerObjects[seatIndex]->videochatInvite = 1;
    // Names the partner whose video id may still be on its way; BindVideoPlaceholder compares
    // against it when the id arrives.
    gm.agoraOpponentPlayerID = playerObjects[seatIndex]->id;
    const bool video = medium == "video";
    Show(video ? panel->VideoButtonMute : panel->AudioButtonMute, false);
    const SceneObject& callButton = video ? panel->VideoButton : panel->AudioButton;
    // Ringing disabled both buttons. The one of the running medium comes back as the hang-up
    // button, while the other stays off until the call ends.
    SetInteractable(callButton, true);
    SetPicture(callButton, kCallEndPicture);
    SetInteractable(video ? panel->AudioButton : panel->VideoButton, false);
    if (video) gm.lastVideoCallPlaceholder = seatIndex;
}

void GameGUIController::ShowRejected(int seatIndex, const std::string& medium) {
    auto* panel = Panel(seatIndex);
    if (!panel) return;
    // The button pictures need no reset, since ringing does not change them.
    SetCallingText(panel->callingText, "Rejected", kRejectedColor);
    playerObjects[seatIndex]->videochatInvite = 0;
    Show(medium == "video" ? panel->VideoButtonMute : panel->AudioButtonMute, true);
    SetInteractable(panel->VideoButton, true);
    SetInteractable(panel->AudioButton, true);
    // The id is passed, not the seat number, because the seat is looked up afresh when the wait is
    // over.
    StartCoroutine(HideRejectedText(playerObjects[seatIndex]->id));
}

// The id is taken by value: the routine goes on after its caller has returned, and a reference
// could point to a string that is gone.
engine::Routine GameGUIController::HideRejectedText(std::string id) {
    co_await engine::WaitForSeconds{kRejectedTextSeconds};
    // The player may have lost the seat during the wait; without a panel the routine simply ends.
    auto* panel = Panel(GetPlayerPosition(id));
    auto* text =
        panel && panel->callingText ? panel->callingText->GetComponent<engine::Text>() : nullptr;
    // A ring started since then keeps its own text.
    if (text && text->text == "Rejected") Show(panel->callingText, false);
}

// Clears up after a player who left, without sending anything. The seat's pictures are reset for
// whoever leaves, but the session is touched only if that player was in the call.
void GameGUIController::SeatLeftCall(const std::string& id) {
    GameManager& gm = GameManager::Instance();
    const int seat = GetPlayerPosition(id);
    std::erase_if(PlayersUIDs, [&](const std::string& e) {
        const auto parsed = protocol::ParseSendAgoraUids(std::string_view(e));
        return parsed && parsed->playerId == id;
    });
    // Noted before any call data is deleted, so that the test below still knows whether the player
    // took part.
    const bool partner =
        std::find(PlayersUIDsLocal.begin(), PlayersUIDsLocal.end(), id) != PlayersUIDsLocal.end();
    if (auto* panel = Panel(seat)) {
        SetPicture(panel->VideoButton, kVideoPicture);
        SetPicture(panel->AudioButton, kAudioPicture);
        Show(panel->callingText, false);
        playerObjects[seat]->videochatInvite = 0;
    }
    if (!partner) return;
    if (gm.agoraappInstance) gm.agoraappInstance->deleteSpecificVideoData(id);
    std::erase(PlayersUIDsLocal, id);
    // With {me, A} the list drops to 1 and the session ends; with {me, A, B} it drops to 2 and
    // goes on. An empty list ends it too.
    if (PlayersUIDsLocal.size() <= 1) EndVideoSession();
}

// ---- events 181, 182 and 184

void GameGUIController::OnVideoCallEvent(const services::EventData& event) {
    if (!std::holds_alternative<std::string>(event.CustomData)) return;
    const auto code = static_cast<EnumPhoton>(event.Code);
    std::optional<protocol::CallText> call;
    if (code == EnumPhoton::SendVideoInvite)
        call = protocol::ParseSendVideoInvite(event.CustomData);
    else if (code == EnumPhoton::SendAgoraCloseCall)
        call = protocol::ParseSendAgoraCloseCall(event.CustomData);
    else if (code == EnumPhoton::SendPlayFabid)
        call = protocol::ParseSendPlayFabid(event.CustomData);
    if (!call) {
        app().log().warn("table: call event {} cannot be read", int(event.Code));
        return;
    }
    if (call->senderId != SenderNick(event)) {
        app().log().warn("table: call event {} of {} dropped: sent by another member",
                         int(event.Code), call->senderId);
        return;
    }
    GameManager& gm = GameManager::Instance();
    switch (code) {
        case EnumPhoton::SendVideoInvite:
            // Answers share event 181 with the invitations, and the kind field tells them apart: a
            // medium for a ring, a control word for an answer. They are sorted out before the test
            // of otherId because OnCallControl works out this device's part by itself.
            if (protocol::IsCallControlWord(call->kind)) return OnCallControl(*call);
            if (call->otherId != myId) return;
            if (auto* dialog = DialogOf(invitiationDialogVideo))
                dialog->showInvitationDialogVideo(call->senderId, call->senderName, call->otherId,
                                                  call->kind, call->last == "1" ? 1 : 0,
                                                  gm.agoraappInstance ? 1 : 0);
            return;
        case EnumPhoton::SendAgoraCloseCall:
            return OnCloseCall(*call);
        case EnumPhoton::SendPlayFabid:
            // Calls between two other players are none of this device's business. For its own
            // calls both ids are stored, which is why the size checks treat one remaining entry as
            // an empty call.
            if (call->senderId != myId && call->otherId != myId) return;
            AddAbsent(PlayersUIDsLocal, call->senderId);
            AddAbsent(PlayersUIDsLocal, call->otherId);
            return;
        default:
            return;
    }
}

void GameGUIController::OnCallControl(const protocol::CallText& call) {
    GameManager& gm = GameManager::Instance();
    // An answer is sent by the invited player, so the roles are the reverse of a ring. If A rings
    // B, the answer has B as sender and A as the other party.
    const std::string &invited = call.senderId, &inviter = call.otherId, &word = call.kind,
                      &medium = call.last;
    // The other party's seat, as seen from this device.
    const std::string other = myId == inviter ? invited : myId == invited ? inviter : std::string();
    const int seat = other.empty() ? -1 : GetPlayerPosition(other);
    if (seat < 0) return;
    if (word == "stopCallingtextRejected") return ShowRejected(seat, medium);
    // Only the inviter starts the chat, and only on this word. Raising the count makes its next
    // ring carry the flag "1".
    if (myId == inviter && word == "startGame") {
        if (gm.playfabManager) gm.playfabManager->startagoraChat(medium, inviter);
        if (auto* dialog = DialogOf(invitiationDialogVideo)) ++dialog->count;
    }
    MarkInCall(seat, medium);
    if (word == "stopCallingtext" && gm.agoraappInstance && medium == "video" &&
        !AllPlayerFinalUIDs.empty()) {
        // A uid of 0 means that the partner's video id is not known, so no picture is placed.
        if (const std::uint32_t uid = getUidFromId(other)) gm.agoraappInstance->setvideo(uid, seat);
        gm.agoraOpponentPlayerID.clear();
    }
}

void GameGUIController::OnCloseCall(const protocol::CallText& call) {
    GameManager& gm = GameManager::Instance();
    // The event reaches others at the table as well; only the partner named in it takes the call
    // down.
    if (call.otherId != myId) return;
    const int seat = GetPlayerPosition(call.senderId);
    if (auto* panel = Panel(seat)) {
        // Both media are reset whichever was closed, because MarkInCall had changed one button and
        // disabled the other.
        SetPicture(panel->VideoButton, kVideoPicture);
        SetPicture(panel->AudioButton, kAudioPicture);
        Show(panel->VideoButtonMute, true);
        Show(panel->AudioButtonMute, true);
        SetInteractable(panel->VideoButton, true);
        SetInteractable(panel->AudioButton, true);
        playerObjects[seat]->videochatInvite = 0;
    }
    if (gm.agoraappInstance)
        gm.agoraappInstance->deleteSpecificVideoData(call.senderId);
    else
        std::erase(PlayersUIDsLocal, call.senderId);
    // After a video close the session goes on while another partner remains: {me, A, B} without A
    // still has 2 entries. An audio close ends it whatever the list holds.
    if (call.kind == "audio" || PlayersUIDsLocal.size() <= 1) EndVideoSession();
}

}  // namespace tumbora::table
