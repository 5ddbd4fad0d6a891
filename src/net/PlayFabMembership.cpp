// Room membership and the start of the game: the members' records fill the opponent slots, the
// room's master runs the bot timer, seats bots and starts the full table; the start events 171,
// 173 and 174 are taken from the room's master only, and each member's ReadyToPlay counts once.
#include <algorithm>

#include "game/BotMoves.hpp"
#include "game/GameManager.hpp"
#include "game/MyPlayerData.hpp"
#include "game/StaticStrings.hpp"
#include "net/ControlAvatars.hpp"
#include "net/PlayFabManager.hpp"
#include "net/SocialPicture.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::net {

using account::MyPlayerData;
using game::GameManager;
using game::MyGameType;
using game::StaticStrings;
using protocol::Code;
using protocol::EnumPhoton;

namespace {

constexpr double kAddBotsDelay = 3.0;
constexpr double kStartGameSceneDelay = 3.0;
constexpr double kLongestBotLag = 0.9;  // a bot arrives within this much after its slot's second
// Shown for an opponent whose record has no name.
constexpr const char* kFallbackOpponentName = "Player";

bool IsPublic(MyGameType type) {
    return type == MyGameType::TwoPlayer || type == MyGameType::FourPlayer;
}

}  // namespace

// Gives the lowest slot with an empty id, so a vacated seat is refilled before higher ones: with
// slot 1 empty between two taken ones the result is 1. Callers write the id into the slot at once,
// since a second call before that would return the same slot.
int PlayFabManager::GetFirstFreeSlot() const {
    const auto& ids = GameManager::Instance().opponentsIDs;
    for (int i = 0; i < int(ids.size()); ++i)
        if (ids[i].empty()) return i;
    return 0;
}

void PlayFabManager::ShowConnectingImage(bool shown) {
    // The table's connecting picture (GameGUIController::ConnectingImage), found by its path.
    if (auto* picture = app().FindIncludingInactive("GameScene/Connecting")) {
        picture->SetActive(shown);
        // In Unity-style UI later siblings are drawn over earlier ones, so this brings the picture
        // to the front.
        if (shown) picture->SetAsLastSibling();
    }
}

// Closing stops further joins and hiding takes the room off the lobby's list; other clients'
// UpdateCachedRoomList then erases it.
void PlayFabManager::CloseRoom() {
    room_->SetRoomIsOpen(false);
    room_->SetRoomIsVisible(false);
}

// Two kinds of entry end here. A return to a room stops after hiding the connecting picture and
// leaves seats, counts and bot script untouched; a fresh join resets them, reads the room's
// properties and seats the members already present.
void PlayFabManager::OnJoinedRoom() {
    auto& gm = GameManager::Instance();
    const services::Room* room = room_->CurrentRoom();
    if (!room) return;
    if (rejoinCalled) {
        rejoinCalled = false;
        app().log().info("Back in room {}", room->Name);
        ShowConnectingImage(false);
        return;
    }
    // Senders are remembered by actor number, which starts over in each room; an entry left from
    // an earlier room would keep a new member's ReadyToPlay from counting.
    readySenders_.clear();
    const auto& props = room->CustomProperties;
    if (auto bt = props.find("bt"); bt != props.end())
        if (const auto* text = std::get_if<std::string>(&bt->second)) game::extractBotMoves(*text);
    // Reset first, so that a room without the property, such as a private one, does not inherit
    // the first seat of the previous table.
    gm.firstPlayerInGame = 0;
    if (auto fp = props.find("fp"); fp != props.end())
        if (const auto* first = std::get_if<std::int32_t>(&fp->second))
            gm.firstPlayerInGame = *first;
    gm.avatarOpponent = nullptr;
    // Counts the local player alone. The others are added one by one in PlayerJoined, after their
    // records have arrived.
    gm.currentPlayersCount = 1;
    app().log().info("Joined room {} ({} of {} players)", room->Name, room->PlayerCount(),
                     gm.requiredPlayers);
    if (auto* screen = gm.controlAvatars.get()) screen->setCancelButton();

    // Alone in the room, this device begins the wait for bots; WaitForNewPlayer itself leaves
    // private rooms out. A joiner who completes the table closes the room instead.
    if (room->PlayerCount() == 1) {
        gm.roomOwner = true;
        WaitForNewPlayer();
    } else if (room->PlayerCount() >= gm.requiredPlayers) {
        CloseRoom();
    }
    // The creator has nobody to seat here: later members reach it through OnPlayerEnteredRoom.
    if (roomOwner) return;
    if (gm.backButtonMatchPlayers) gm.backButtonMatchPlayers->SetActive(false);
    const int self = room_->LocalPlayer().ActorNumber;
    // The id goes into the slot before the record is requested, so the next round finds the next
    // slot: two members already present take slots 0 and 1, even though their records may arrive
    // in either order.
    for (const auto& [actor, player] : room->Players) {
        if (actor == self) continue;
        const int slot = GetFirstFreeSlot();
        gm.opponentsIDs[slot] = player.NickName;
        RequestOpponentRecord(slot, player.NickName);
    }
}

void PlayFabManager::OnPlayerEnteredRoom(const services::Player& newPlayer) {
    // The bot timer stops while the newcomer's record is fetched. PlayerJoined starts it again if
    // the table is still short of players.
    CancelInvoke("StartGameWithBots");
    auto& gm = GameManager::Instance();
    // The room's own member count decides, not currentPlayersCount, which lags behind until the
    // records are in.
    if (const services::Room* room = room_->CurrentRoom();
        room && room->PlayerCount() >= gm.requiredPlayers)
        CloseRoom();
    if (auto* screen = gm.controlAvatars.get()) {
        screen->SetPrivateStart(2);
        if (auto* cancel = screen->CancelButton
                               ? screen->CancelButton->GetComponent<engine::Button>()
                               : nullptr)
            cancel->interactable = true;
    }
    const int slot = GetFirstFreeSlot();
    gm.opponentsIDs[slot] = newPlayer.NickName;
    RequestOpponentRecord(slot, newPlayer.NickName);
}

// Fills one slot from the member's stored record. The answer comes later, so the callbacks hold a
// Ref and stop if the manager is gone. A usable record ends in PlayerJoined, directly or after the
// picture has loaded; a passing failure schedules the same request again.
void PlayFabManager::RequestOpponentRecord(int slot, const std::string& id, int failures) {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) return;
    engine::Ref<PlayFabManager> self(this);
    backend->GetUserData(
        id,
        [self, slot, id](const services::UserData& record) {
            if (!self) return;
            auto& gm = GameManager::Instance();
            auto logged = record.find("LoggedType");
            // This return and the one for a missing name come before PlayerJoined, so such a
            // member is not added to currentPlayersCount.
            if (logged == record.end()) {
                self->app().log().warn("The record of {} has no login type; not shown", id);
                return;
            }
            auto name = record.find(MyPlayerData::PlayerName);
            // Only accounts of other login types must have a name; a Facebook account without one
            // goes on and gets the fallback name below.
            if (logged->second != "Facebook") {
                if (name == record.end()) {
                    self->app().log().warn("The record of {} has no name; not shown", id);
                    return;
                }
                gm.opponentsNames[slot] = name->second;
            }
            auto avatar = record.find(MyPlayerData::AvatarIndexKey);
            // The avatar field holds either the mark fb, meaning a picture by address, or the
            // number of a built-in avatar.
            const bool socialPicture = avatar != record.end() && avatar->second == "fb";
            int avatarIndex = 0;
            if (avatar != record.end() && !socialPicture) {
                // std::stoi throws on text that is no number and on values beyond int; both fall
                // back to avatar 0.
                try {
                    avatarIndex = std::stoi(avatar->second);
                } catch (const std::exception&) {
                    avatarIndex = 0;
                }
            }
            // getOpponentData
            gm.opponentsNames[slot] = name != record.end() ? name->second : kFallbackOpponentName;
            auto url = record.find(MyPlayerData::PlayerAvatarUrlKey);
            // loadImageOpponent calls PlayerJoined itself once the picture is settled, so this
            // branch must return or the opponent would be counted twice. A record marked fb
            // without an address goes on with built-in avatar 0.
            if (socialPicture && url != record.end() && !url->second.empty()) {
                self->loadImageOpponent(url->second, slot, id);
                return;
            }
            gm.opponentsAvatars[slot] = self->BuiltInAvatar(avatarIndex);
            self->PlayerJoined(slot, id);
        },
        [self, slot, id, failures](const services::BackendError& e) {
            if (!self) return;
            auto& gm = GameManager::Instance();
            // The member may have left, or the slot may have a new owner, since the request was
            // sent. Asking again makes sense only while the slot still holds this id.
            const bool seated = slot >= 0 && slot < int(gm.opponentsIDs.size()) &&
                                gm.opponentsIDs[size_t(slot)] == id;
            if (seated && IsTransientLoginError(e.code)) {
                // failures is the number of earlier failed attempts, 0 on the first request, so
                // the first failure asks for the delay of one failure.
                const double wait = LoginRetryDelay(failures + 1, e.retryAfterMs);
                self->app().log().warn(
                    "The record of opponent {} could not be read ({}); asking again in {:.1f} s",
                    id, e.code, wait);
                // The slot is part of the timer's name, so retries for different slots stay apart:
                // slot 1 uses RequestOpponentRecord1.
                self->Invoke("RequestOpponentRecord" + std::to_string(slot), wait,
                             [self, slot, id, failures] {
                                 if (self) self->RequestOpponentRecord(slot, id, failures + 1);
                             });
                return;
            }
            self->app().log().error("The record of opponent {} could not be read: {}: {}", id,
                                    e.code, e.message);
        });
}

engine::SpriteRef PlayFabManager::BuiltInAvatar(int index) const {
    // Stored indexes come from other players' records, so one out of range, negative or too large,
    // gives no sprite instead of reading past the list.
    return index >= 0 && index < int(avatarSprites.size()) ? avatarSprites[size_t(index)] : nullptr;
}

// Seats the opponent whether or not the picture could be loaded, so a missing picture does not
// hold up the start. The slot's id is compared first so that a late picture does not land on a new
// occupant.
void PlayFabManager::loadImageOpponent(const std::string& url, int index, const std::string& id) {
    engine::Ref<PlayFabManager> self(this);
    LoadSocialPicture(
        app(), url, PictureFileName(url), {}, [self, index, id](engine::SpriteRef picture) {
            if (!self) return;
            auto& gm = GameManager::Instance();
            // The slot may have changed hands while the picture came; an opponent
            // without one shows the first built-in avatar.
            if (gm.opponentsIDs[size_t(index)] == id)
                gm.opponentsAvatars[size_t(index)] = picture ? picture : self->BuiltInAvatar(0);
            self->PlayerJoined(index, id);
        });
}

// Reached once per opponent, human or bot, when its name and avatar are ready. On every device it
// updates the count and the screen; only the master goes on to restart the wait or start the game.
void PlayFabManager::PlayerJoined(int index, const std::string& id) {
    auto& gm = GameManager::Instance();
    // Counted before the seat check to balance PlayerDisconnected, which subtracts even for a
    // member whose record is still on its way. With a count of 1, a newcomer who leaves early
    // makes it 0, and the late record brings it back to 1 and returns below without showing
    // anyone.
    ++gm.currentPlayersCount;
    if (std::find(gm.opponentsIDs.begin(), gm.opponentsIDs.end(), id) == gm.opponentsIDs.end())
        return;
    app().log().info("{} {} seated in slot {} ({} of {})",
                     id.find("_BOT") != std::string::npos ? "Bot" : "Player",
                     gm.opponentsNames[size_t(index)], index, gm.currentPlayersCount,
                     gm.requiredPlayers);
    if (auto* screen = gm.controlAvatars.get()) screen->PlayerJoined(index, id);
    // Still short, the master starts a full new wait for each arrival: with four required, a count
    // of 2 or 3 ends here.
    if (gm.currentPlayersCount < gm.requiredPlayers) {
        if (room_->IsMasterClient()) WaitForNewPlayer();
        return;
    }
    if (!room_->IsMasterClient()) return;
    // LoadBots returns at once when this is set, so a late bot timer cannot seat bots at a table
    // that is already full.
    if (IsPublic(gm.type)) gm.isBotsLoaded = true;
    StartGame();
}

// The index must be a valid slot. Emptying the id is what frees the seat: GetFirstFreeSlot can
// hand it out again, and a record or picture still under way for the old member no longer matches.
void PlayFabManager::PlayerDisconnected(int index) {
    auto& gm = GameManager::Instance();
    --gm.currentPlayersCount;
    gm.opponentsIDs[size_t(index)].clear();
    gm.opponentsNames[size_t(index)].clear();
    gm.opponentsAvatars[size_t(index)] = nullptr;
    if (auto* screen = gm.controlAvatars.get()) screen->PlayerDisconnected(index);
}

void PlayFabManager::WaitForNewPlayer() {
    if (!room_->IsMasterClient() || GameManager::Instance().type == MyGameType::Private) return;
    // Cancelling first keeps a single timer, so each call begins the wait anew.
    CancelInvoke("StartGameWithBots");
    // A negative setting selects the default wait; 0 is a valid value and means no wait.
    const double wait = waitUntilBotsSeconds >= 0 ? waitUntilBotsSeconds
                                                  : StaticStrings::WaitTimeUntilStartWithBots;
    Invoke("StartGameWithBots", wait, [this] { StartGameWithBots(); });
}

void PlayFabManager::StartGameWithBots() {
    // Checked again when the timer fires, because the master role and the number of members may
    // both have changed during the wait.
    if (!room_->IsMasterClient()) return;
    const services::Room* room = room_->CurrentRoom();
    if (room && room->PlayerCount() < GameManager::Instance().requiredPlayers) LoadBots();
}

// The master comes here from its timer, the other members from the StartWithBots event. The master
// closes the room and lets three seconds pass before seating; the others seat at once, as the
// master has waited already.
void PlayFabManager::LoadBots() {
    if (GameManager::Instance().isBotsLoaded) return;
    CloseRoom();
    if (room_->IsMasterClient())
        Invoke("AddBots", kAddBotsDelay, [this] { AddBots(); });
    else
        AddBots();
}

void PlayFabManager::AddBots() {
    auto& gm = GameManager::Instance();
    const services::Room* room = room_->CurrentRoom();
    // A player whose join came through during the delay is in this count; if the table is full by
    // then, no bots are announced or seated.
    if (!room || room->PlayerCount() >= gm.requiredPlayers) return;
    if (room_->IsMasterClient()) {
        app().log().info("Seating bots");
        // Sent before the master fills its own slots, so that the other devices begin their
        // seating at about the same time.
        room_->RaiseEvent(Code(EnumPhoton::StartWithBots),
                          protocol::Format(protocol::StartWithBots{}), raiseEventOptions,
                          sendOptions);
    }
    // The opponents number one less than the players: four required players give slots 0 to 2, two
    // give slot 0 only. Slots held by people are skipped.
    for (int i = 0; i <= gm.requiredPlayers - 2 && i < GameManager::kOpponentSlots; ++i)
        if (gm.opponentsIDs[size_t(i)].empty()) AddBot(i);
}

void PlayFabManager::AddBot(int index) {
    // The slot number is the base delay in seconds and the lag stays below one second, so bots
    // arrive in slot order: slot 0 within 0 to 0.9 s, slot 2 within 2.0 to 2.9 s.
    StartCoroutine(AddBotAfterDelay(index, index + app().random().Range(0.0, kLongestBotLag)));
}

engine::Routine PlayFabManager::AddBotAfterDelay(int index, double delay) {
    co_await engine::WaitForSeconds{delay};
    // Looks in use are gathered after the wait, not before, so that bots seated in lower slots
    // meanwhile are seen and not repeated.
    auto& gm = GameManager::Instance();
    std::vector<engine::SpriteRef> takenAvatars{gm.avatarMy};
    std::vector<std::string> takenNames{gm.nameMy};
    for (size_t k = 0; k < gm.opponentsIDs.size(); ++k)
        if (!gm.opponentsIDs[k].empty() && int(k) != index) {
            takenAvatars.push_back(gm.opponentsAvatars[k]);
            takenNames.push_back(gm.opponentsNames[k]);
        }
    const BotLook look = DrawBotLook(app().random(), avatarSprites, takenAvatars, takenNames);
    if (look.avatar) gm.opponentsAvatars[size_t(index)] = look.avatar;
    const std::string id = "_BOT" + std::to_string(index);
    // The id must be in the slot before PlayerJoined runs, which looks it up there and returns
    // early if it is absent. The _BOT part of the id is how PlayerJoined tells bots from people in
    // its log.
    gm.opponentsIDs[size_t(index)] = id;
    gm.opponentsNames[size_t(index)] = look.name;
    PlayerJoined(index, id);
}

// Draws a face not yet in use, then an unused name whose index has the same parity as the face's.
// With six avatars of which 0 and 2 are taken, the choice is among 1, 3 and 4; drawing 3 leaves
// only names at odd indexes. Reordering either list therefore changes which names go with which
// faces, and the name list needs entries at both even and odd indexes.
PlayFabManager::BotLook PlayFabManager::DrawBotLook(
    engine::Random& random, const std::vector<engine::SpriteRef>& avatars,
    const std::vector<engine::SpriteRef>& takenAvatars,
    const std::vector<std::string>& takenNames) {
    BotLook look;
    // The last picture of the list is not a bot's.
    int face = -1;
    // With fewer than two avatars there is none to give a bot: face stays -1, the sprite stays
    // empty and the parity rule is off.
    if (avatars.size() >= 2) {
        std::vector<int> free;
        for (int a = 0; a + 1 < int(avatars.size()); ++a)
            if (std::find(takenAvatars.begin(), takenAvatars.end(), avatars[size_t(a)]) ==
                takenAvatars.end())
                free.push_back(a);
        // When every face is taken, repeats are allowed, so the draw below has at least one entry
        // to choose from.
        if (free.empty())
            for (int a = 0; a + 1 < int(avatars.size()); ++a)
                free.push_back(a);
        face = free[size_t(random.RangeExclusive(0, int(free.size())))];
        look.avatar = avatars[size_t(face)];
    }
    const auto& names = StaticStrings::randomNames;
    std::vector<int> fitting;
    for (int n = 0; n < int(names.size()); ++n)
        if ((face < 0 || n % 2 == face % 2) &&
            std::find(takenNames.begin(), takenNames.end(), names[size_t(n)]) == takenNames.end())
            fitting.push_back(n);
    // When no unused name fits, a name may repeat, but the parity with the face is still kept.
    if (fitting.empty())
        for (int n = 0; n < int(names.size()); ++n)
            if (face < 0 || n % 2 == face % 2) fitting.push_back(n);
    // The draw picks a position in fitting, whose entry is the index into the name list.
    look.name = names[size_t(fitting[size_t(random.RangeExclusive(0, int(fitting.size())))])];
    return look;
}

void PlayFabManager::StartGame() {
    CloseRoom();
    CancelInvoke("StartGameWithBots");
    // The scene starts three seconds later; players can still leave meanwhile, so startGameScene
    // checks the count again.
    Invoke("startGameScene", kStartGameSceneDelay, [this] { startGameScene(); });
}

void PlayFabManager::startGameScene() {
    auto& gm = GameManager::Instance();
    const bool isPrivate = gm.type == MyGameType::Private;
    // A private game starts with whoever is there, while a public one needs its full count. The
    // sender loads its own scene directly and the event makes the other members load theirs in
    // OnEvent.
    if (gm.currentPlayersCount >= gm.requiredPlayers || isPrivate) {
        LoadGameScene();
        if (isPrivate)
            room_->RaiseEvent(Code(EnumPhoton::BeginPrivateGame),
                              protocol::Format(protocol::BeginPrivateGame{}), raiseEventOptions,
                              sendOptions);
        else
            room_->RaiseEvent(Code(EnumPhoton::StartGame), protocol::Format(protocol::StartGame{}),
                              raiseEventOptions, sendOptions);
    } else if (room_->IsMasterClient()) {
        WaitForNewPlayer();
    }
}

void PlayFabManager::OnEvent(const services::EventData& event) {
    auto& gm = GameManager::Instance();
    const services::Room* room = room_ ? room_->CurrentRoom() : nullptr;
    // False whenever there is no current room, so start events are refused then as well.
    const bool fromMaster = room && event.Sender == room->MasterClientId;
    // Handled ahead of the switch, which covers the start and ready events only. The id in the
    // content is compared with the sender's NickName, the same value that opponentsIDs holds.
    if (event.Code == protocol::kProcessPauseGamePlayCode) {
        // Only a member's own pause is taken: the id must be the sender's.
        const auto call = protocol::ParseProcessPauseGamePlay(event.CustomData);
        const services::Player* sender = room ? room->GetPlayer(event.Sender) : nullptr;
        if (call && sender && sender->NickName == call->playerID)
            ProcessPauseGamePlay(call->playerID, call->pauseState);
        return;
    }
    switch (event.Code) {
        case Code(EnumPhoton::BeginPrivateGame):
        case Code(EnumPhoton::StartGame):
        case Code(EnumPhoton::StartWithBots): {
            const auto parsed = protocol::ParseRoomEvent(event.Code, event.CustomData);
            if (!parsed) {
                app().log().warn("Start event {} with a content: ignored", int(event.Code));
                return;
            }
            // Only the room's master decides when the table starts or gets bots.
            if (!fromMaster) {
                app().log().warn(
                    "Start event {} from member {}, who is not the room's master: ignored",
                    int(event.Code), event.Sender);
                return;
            }
            if (std::holds_alternative<protocol::StartWithBots>(*parsed)) {
                // The master has begun seating in AddBots by itself, so its own event must not
                // start a second round. Private games take no bots.
                if (event.Sender != room_->LocalPlayer().ActorNumber &&
                    gm.type != MyGameType::Private)
                    LoadBots();
            } else {
                LoadGameScene();
            }
            return;
        }
        case Code(EnumPhoton::ReadyToPlay):
            if (!protocol::ParseReadyToPlay(event.CustomData)) {
                app().log().warn("ReadyToPlay from member {} is not the integer 0: ignored",
                                 event.Sender);
                return;
            }
            // insert reports true only for a sender not yet in the set: a member who sends
            // ReadyToPlay twice raises readyPlayersCount by one.
            if (readySenders_.insert(event.Sender).second) ++gm.readyPlayersCount;
            return;
        default:
            return;
    }
}

void PlayFabManager::OnPlayerLeftRoom(const services::Player& otherPlayer) {
    auto& gm = GameManager::Instance();
    gm.opponentDisconnected = true;
    gm.invitationID.clear();
    app().log().info("{} left the room", otherPlayer.NickName);
    // At the table the seat is the table's business.
    if (gm.gameSceneStarted) return;
    if (auto* screen = gm.controlAvatars.get()) {
        // A member who left as inactive may come back, but cannot start a game now.
        int members = 0;
        // Counts the active members who remain, the local player included. The leaver is excluded
        // by name because it may still be listed: of the local player, an active member and the
        // leaver, 2 are counted.
        if (const services::Room* room = room_->CurrentRoom())
            for (const auto& [actor, player] : room->Players)
                if (!player.IsInactive && player.NickName != otherPlayer.NickName) ++members;
        screen->SetPrivateStart(members);
    }
    // A member who holds no slot is not found, and then nothing is freed or subtracted.
    auto it = std::find(gm.opponentsIDs.begin(), gm.opponentsIDs.end(), otherPlayer.NickName);
    if (it != gm.opponentsIDs.end()) PlayerDisconnected(int(it - gm.opponentsIDs.begin()));
}

void PlayFabManager::OnMasterClientSwitched(const services::Player& newMasterClient) {
    // Only the device that became master acts, and only before the game scene starts; the others
    // leave the waiting to it.
    auto& gm = GameManager::Instance();
    if (gm.gameSceneStarted || newMasterClient.ActorNumber != room_->LocalPlayer().ActorNumber)
        return;
    const services::Room* room = room_->CurrentRoom();
    if (!room || room->PlayerCount() >= gm.requiredPlayers) return;
    // Waiting, seating bots or starting, the old master's timers went with it; without new ones
    // a public table short of players would wait for ever.
    app().log().info("This device is the room's master now: waiting for players again");
    WaitForNewPlayer();
}

void PlayFabManager::OnLeftRoom() {
    auto& gm = GameManager::Instance();
    readySenders_.clear();
    // Leaving from within the game scene resets no game data, so the table is still there if the
    // player returns. For a started private game the connecting picture is shown, and OnJoinedRoom
    // hides it on return.
    if (app().activeScene() == "GameScene") {
        if (gm.gameSceneStarted && gm.type == MyGameType::Private && wasInRoom) {
            app().log().warn("Connecting to the room again");
            ShowConnectingImage(true);
        }
        return;
    }
    // Left set, this would make OnJoinedRoom treat the next room as the player's own and skip
    // seating the members already there.
    roomOwner = false;
    gm.roomOwner = false;
    // The session's engine must not keep its handler once the session goes.
    EndVideoSession();
    gm.resetAllData();
    // Back to the lobby, as the matchmaking coroutines send nothing until the lobby flag is set.
    if (!room_->InLobby()) room_->JoinLobby();
}

}  // namespace tumbora::net
