/*
 * Switches the parts of the waiting screen as an attempt to find a game proceeds.
 * SetMyData::MatchPlayer fills in the player's own side and calls reset(), which derives the
 * starting state from GameManager's type and JoinedByID. Arrivals and departures then change one
 * seat at a time, while SetPrivateStart follows the number of members. The cancel paths hide the
 * screen, and some of them also leave the room through RoomClient.
 */
#include "net/ControlAvatars.hpp"

#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/engine/Usable.hpp"
#include "platform/services/RoomClient.hpp"

namespace tumbora::net {

using game::GameManager;
using game::MyGameType;
using game::StaticStrings;

namespace {

// Accepts an unset reference, so a scene may leave out parts of the screen.
void Show(const engine::Ref<engine::GameObject>& o, bool active) {
    if (o) o->SetActive(active);
}

void SetText(const engine::Ref<engine::GameObject>& o, const std::string& text) {
    if (auto* t = o ? o->GetComponent<engine::Text>() : nullptr) t->text = text;
}

void Play(const engine::Ref<engine::AudioSource>& source) {
    if (source) source->Play();
}

}  // namespace

// Reads GameManager afresh on each call, so the answer follows the current type and JoinedByID
// rather than their values at the last reset.
bool ControlAvatars::CreatesPrivateRoom() {
    const auto& gm = GameManager::Instance();
    return gm.type == MyGameType::Private && !gm.JoinedByID;
}

std::string ControlAvatars::ShareText(const std::string& code) {
    return StaticStrings::SharePrivateLinkMessage + " " + code + "\n\n" +
           StaticStrings::SharePrivateLinkMessage2 + " " + StaticStrings::StorePageAddress();
}

void ControlAvatars::Awake() {
    audioSources.clear();
    gameObject().GetComponentsInChildren(audioSources, true);
}

void ControlAvatars::Start() {
    GameManager::Instance().controlAvatars = this;
}

void ControlAvatars::OnApplicationPause(bool /*paused*/) {
    // What is queued leaves before the phone stops the app (or at once when it is back).
    if (auto* room = app().Service<services::RoomClient>()) room->SendOutgoingCommands();
}

void ControlAvatars::SetKeepAlive(double seconds) {
    if (auto* room = app().Service<services::RoomClient>()) room->SetKeepAliveInBackground(seconds);
}

// GameManager's type and JoinedByID must be set before this call: the timeout, the table size and
// the visible controls all depend on them.
void ControlAvatars::reset() {
    auto& gm = GameManager::Instance();
    // Registered at once: the manager may report the room before this component's first frame.
    gm.controlAvatars = this;
    // With zero members a private room's creator sees a greyed start button, a joiner sees the
    // waiting note, and other game types see neither.
    SetPrivateStart(0);
    const bool creates = CreatesPrivateRoom();
    // A player who leaves the app while waiting for someone else's table drops out almost at
    // once; a private room's creator keeps it for the friends who are on their way.
    SetKeepAlive(creates ? StaticStrings::photonDisconnectTimeoutLong
                         : StaticStrings::photonDisconnectTimeout);
    // Counts the player too: a table for four has three opponents, which matches kSeats. A private
    // game takes the size that the four-player switch gives.
    if (gm.type == MyGameType::TwoPlayer)
        gm.requiredPlayers = 2;
    else
        gm.requiredPlayers = StaticStrings::isFourPlayerModeEnabled ? 4 : 2;
    Show(RoomIDObject, creates);
    if (creates) SetText(RoomIDText, kFetching);
    Show(CancelButton, false);
    // Every seat starts as waiting: no avatar, progress running, and an invite button only for the
    // creator of a private room.
    for (int i = 0; i < kSeats; ++i) {
        Show(InviteToJoinButtons[size_t(i)], creates);
        Show(OppoAvatar[size_t(i)], false);
        Show(OppoProgressBar[size_t(i)], true);
    }
    // Has to follow the loop above, which gives the creator three invite buttons; with four-player
    // mode off only seat 0 keeps its own.
    if (!StaticStrings::isFourPlayerModeEnabled)
        for (int i = 1; i < kSeats; ++i) {
            Show(OppoAvatar[size_t(i)], false);
            Show(InviteToJoinButtons[size_t(i)], false);
        }
    Show(cancelGameButton, true);
    Show(FailedToJoinRoomWindow, false);
    Show(longTimeMessage, false);
    Show(matchPlayersCanvas, true);
    // The single opponent uses seat 0, so the progress of seats 1 and 2 is switched off again
    // after the loop turned it on.
    if (gm.type == MyGameType::TwoPlayer)
        for (int i = 1; i < kSeats; ++i)
            Show(OppoProgressBar[size_t(i)], false);
}

// Also stored in GameManager, because ShareCode takes the code from there and not from the label.
void ControlAvatars::updateRoomID(const std::string& id) {
    GameManager::Instance().privateRoomID = id;
    SetText(RoomIDText, id);
}

void ControlAvatars::setCancelButton() {
    if (GameManager::Instance().type == MyGameType::Private) Show(CancelButton, true);
}

void ControlAvatars::ShowJoinFailed(const std::string& error) {
    app().log().info("Joining the private room failed: {}", error);
    Show(FailedToJoinRoomWindow, true);
}

// `index` is the opponent's seat, 0 to 2; other values are ignored. The picture is read from
// opponentsAvatars, so it must be stored there before this call. Without one, the seat's image
// stays as it was.
void ControlAvatars::PlayerJoined(int index, const std::string& /*id*/) {
    if (index < 0 || index >= kSeats) return;
    Play(playerJoin);
    Show(InviteToJoinButtons[size_t(index)], false);
    Show(OppoProgressBar[size_t(index)], false);
    Show(OppoAvatar[size_t(index)], true);
    const auto& picture = GameManager::Instance().opponentsAvatars[size_t(index)];
    if (picture)
        if (auto* image = OppoAvatarImage[size_t(index)]
                              ? OppoAvatarImage[size_t(index)]->GetComponent<engine::Image>()
                              : nullptr)
            image->sprite = picture;
}

// Turns the seat back to waiting, the reverse of PlayerJoined. The invite button returns only for
// the creator of a private room.
void ControlAvatars::PlayerDisconnected(int index) {
    if (index < 0 || index >= kSeats) return;
    Play(playerLeft);
    if (CreatesPrivateRoom()) Show(InviteToJoinButtons[size_t(index)], true);
    Show(OppoAvatar[size_t(index)], false);
    // Waiting again; a two-seat table shows one seat only.
    if (index == 0 || GameManager::Instance().type != MyGameType::TwoPlayer)
        Show(OppoProgressBar[size_t(index)], true);
}

// In a private game with one member, the creator sees the greyed button and a joiner sees the
// note. From two members on, both see the usable button with its arrow and the note goes away.
void ControlAvatars::SetPrivateStart(int members) {
    const auto& gm = GameManager::Instance();
    const bool usable = members >= 2;
    engine::SetUsable(startButtonPrivate.get(), usable);
    Show(startButtonPrivateArrow, usable);
    // A greyed button on a joiner's screen reads as broken: it says who starts instead.
    const bool joiner = gm.type == MyGameType::Private && gm.JoinedByID;
    Show(startButtonPrivate, gm.type == MyGameType::Private && (usable || !joiner));
    Show(waitingForHost, joiner && !usable);
}

void ControlAvatars::StartGamePrivate() {
    auto& gm = GameManager::Instance();
    if (gm.playfabManager) gm.playfabManager->StartGame();
}

void ControlAvatars::CancelWaitingForPlayer() {
    if (auto* room = app().Service<services::RoomClient>(); room && room->InRoom())
        room->LeaveRoom(true);
    Show(matchPlayersCanvas, false);
}

// Hides the button at once, so it cannot be pressed again during the delay of three seconds. The
// room is looked up only when the delay ends, because it may have changed: with two players in it
// nothing more happens, with one the room is left and the screen closes.
void ControlAvatars::cancelMatching() {
    Show(cancelGameButton, false);
    Invoke("cancelMatching", kCancelMatchingDelay, [this] {
        auto* room = app().Service<services::RoomClient>();
        const services::Room* current = room ? room->CurrentRoom() : nullptr;
        // Somebody arrived meanwhile: the table goes on.
        if (current && current->PlayerCount() > 1) return;
        if (room && room->InRoom()) room->LeaveRoom(true);
        Show(matchPlayersCanvas, false);
        // Undoes the shorter timeout that reset() sets for players who are not creating a private
        // room.
        SetKeepAlive(StaticStrings::photonDisconnectTimeoutLong);
    });
}

// Closes the screen and restores the long timeout, but does not leave a room; cancelMatching and
// CancelWaitingForPlayer do that.
void ControlAvatars::cancelGame() {
    Show(cantPlayNowOppo, false);
    Show(matchPlayersCanvas, false);
    SetKeepAlive(StaticStrings::photonDisconnectTimeoutLong);
}

void ControlAvatars::ShareCode() {
    const std::string code = GameManager::Instance().privateRoomID;
    app().device().ShareText(ShareText(code));
    // Tested first because calling an empty std::function throws.
    if (notify) notify("Room code copied to the clipboard");
}

void ControlAvatars::showLongTimeMessage() {
    // While this object or one of its parents is inactive the message is not switched on, so it
    // does not turn up when the screen is next shown.
    if (gameObject().activeInHierarchy()) Show(longTimeMessage, true);
}

void ControlAvatars::hideLongTimeMessage() {
    Show(longTimeMessage, false);
}

void ControlAvatars::hideMessageBubble() {
    if (auto* animator = messageBubble ? messageBubble->GetComponent<engine::Animator>() : nullptr)
        animator->Play("HideBubble");
}

// Fills in the player's own picture and name, then resets the ControlAvatars found on the
// `controlAvatars` object. With no picture in GameManager the image keeps its present sprite,
// while the name is written in any case.
void SetMyData::MatchPlayer() {
    auto& gm = GameManager::Instance();
    if (gm.avatarMy)
        if (auto* image = avatar ? avatar->GetComponent<engine::Image>() : nullptr)
            image->sprite = gm.avatarMy;
    if (auto* text = name ? name->GetComponent<engine::Text>() : nullptr) text->text = gm.nameMy;
    if (auto* screen = controlAvatars ? controlAvatars->GetComponent<ControlAvatars>() : nullptr)
        screen->reset();
}

void SetMyData::setBackButton(bool active) {
    if (backButton) backButton->SetActive(active);
}

}  // namespace tumbora::net
