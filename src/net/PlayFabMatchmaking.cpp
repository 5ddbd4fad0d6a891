// Matchmaking: random tables found by the match key "m" (created with a bot script and a first
// seat when none is open), private rooms named by four random digits, joins by code, and the
// lobby's room list.
#include <limits>
#include "game/BotMoves.hpp"
#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "net/ControlAvatars.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/GameObject.hpp"

#include "platform/engine/Application.hpp"

namespace tumbora::net {

using game::GameManager;
using game::MyGameType;
using game::StaticStrings;

namespace {

constexpr double kLobbyPollSeconds = 0.05;
constexpr double kCreateRetrySeconds = 1.0;
constexpr const char* kMatchKey = "m";
constexpr const char* kBotScriptKey = "bt";
constexpr const char* kFirstPlayerKey = "fp";
constexpr const char* kPrivateStakeKey = "pc";

// Both lifetimes use the same disconnect time, so a dropped member's place and an emptied room are
// kept equally long for a return.
services::RoomOptions BaseOptions() {
    services::RoomOptions o;
    o.PlayerTtl = StaticStrings::roomOptionsDisconnectTime;
    o.EmptyRoomTtl = StaticStrings::roomOptionsDisconnectTime;
    o.PublishUserId = true;
    return o;
}

}  // namespace

// Joins a mode name, a type name and the stake without separators; a stake of 500 makes the key
// end in 500. The random join and the room's creation must build it alike, or seekers would not
// find the tables made for them.
std::string PlayFabManager::MatchKey() {
    const auto& gm = GameManager::Instance();
    return game::EnumName(gm.mode) + game::EnumName(gm.type) + std::to_string(gm.payoutCoins);
}

void PlayFabManager::startRandomGame() {
    auto& gm = GameManager::Instance();
    if (auto* screen =
            gm.matchPlayerObject ? gm.matchPlayerObject->GetComponent<SetMyData>() : nullptr) {
        screen->MatchPlayer();
        screen->setBackButton(true);
    }
    JoinRoomAndStartGame();
}

void PlayFabManager::JoinRoomAndStartGame() {
    app().log().info("Looking for a table {}", MatchKey());
    // The key is fixed here, before the coroutine waits for the lobby, so a mode or stake changed
    // during the wait does not alter this search.
    StartCoroutine(TryToJoinRandomRoom({{kMatchKey, MatchKey()}}));
}

// The properties are taken by value because the coroutine outlives the temporary its caller
// passes.
engine::Routine PlayFabManager::TryToJoinRandomRoom(services::Hashtable properties) {
    // Polls twenty times a second with no time limit: the request goes out only once both the
    // lobby and the master flag are set.
    while (!(isInLobby && isInMaster))
        co_await engine::WaitForSeconds{kLobbyPollSeconds};
    room_->JoinRandomRoom(properties, 0);
}

void PlayFabManager::OnJoinRandomFailed(int returnCode, const std::string& message) {
    app().log().info("No open table {} ({}: {}); creating one", MatchKey(), returnCode, message);
    auto& gm = GameManager::Instance();
    services::RoomOptions options = BaseOptions();
    // Only keys listed here can be matched from the lobby, so the match key must be among them.
    // The bot script and the first seat are not listed; members read them after joining.
    options.CustomRoomPropertiesForLobby = {kMatchKey, "v"};
    // The creator draws the script and the first seat once and stores them in the room, so that
    // the members read the same values in OnJoinedRoom. The seat must be stored as an int32, the
    // type looked for there; with two required players it is 0 or 1.
    options.CustomRoomProperties = {
        {kMatchKey, MatchKey()},
        {kBotScriptKey, game::generateBotMoves()},
        {kFirstPlayerKey, std::int32_t(app().random().RangeExclusive(0, gm.requiredPlayers))},
    };
    options.MaxPlayers = gm.requiredPlayers;
    StartCoroutine(TryToCreateGameAfterFailedToJoinRandom(std::move(options)));
}

engine::Routine PlayFabManager::TryToCreateGameAfterFailedToJoinRandom(
    services::RoomOptions options) {
    while (!(isInLobby && isInMaster))
        co_await engine::WaitForSeconds{kLobbyPollSeconds};
    room_->CreateRoom("", options);
}

void PlayFabManager::CreatePrivateRoom() {
    auto& gm = GameManager::Instance();
    gm.JoinedByID = false;
    services::RoomOptions options = BaseOptions();
    // The room takes up to four whatever requiredPlayers says, since startGameScene lets a private
    // game begin with any number of members.
    options.MaxPlayers = 4;
    options.IsVisible = false;  // out of the lobby's list and of random joins: reached by its code
    options.CustomRoomPropertiesForLobby = {kPrivateStakeKey};
    // Stored as an int32 and listed for the lobby, because JoinRoomByCode reads the stake in
    // exactly that type before it joins.
    options.CustomRoomProperties = {{kPrivateStakeKey, std::int32_t(gm.payoutCoins)}};
    // Built as text so that leading zeros survive: draws of 0, 4, 2 and 7 give 0427. If the name
    // is already in use, the creation fails and OnCreateRoomFailed draws another.
    std::string code;
    for (int i = 0; i < 4; ++i)
        code += char('0' + app().random().RangeInclusive(0, 9));
    room_->CreateRoom(code, options);
}

// The member flag roomOwner makes OnJoinedRoom skip seating others, as a creator finds nobody in
// its new room. The count starts at 1 for the local player.
void PlayFabManager::OnCreatedRoom() {
    roomOwner = true;
    auto& gm = GameManager::Instance();
    gm.roomOwner = true;
    gm.currentPlayersCount = 1;
    if (const services::Room* room = room_->CurrentRoom()) {
        gm.privateRoomID = room->Name;
        if (auto* screen = gm.controlAvatars.get()) screen->updateRoomID(room->Name);
        if (gm.type == MyGameType::Private)
            app().log().info("Private room created: code {}", room->Name);
        else
            app().log().info("Table {} created", MatchKey());
    }
}

void PlayFabManager::OnCreateRoomFailed(int returnCode, const std::string& message) {
    if (GameManager::Instance().type != MyGameType::Private) {
        // A public seeker put in a private room would wait there for ever, without bots: it
        // looks for its table again, after a pause that spares a service that refuses rooms.
        app().log().warn("Creating a table failed ({}: {}); looking again in {} s", returnCode,
                         message, kCreateRetrySeconds);
        Invoke("JoinRoomAndStartGame", kCreateRetrySeconds, [this] { JoinRoomAndStartGame(); });
        return;
    }
    app().log().warn("Creating a room failed ({}: {}); creating a private room with a new code",
                     returnCode, message);
    // Unlike the public branch this retries at once, without a pause, and each try draws a fresh
    // code.
    CreatePrivateRoom();
}

void PlayFabManager::OnJoinRoomFailed(int returnCode, const std::string& message) {
    app().log().warn("Joining the room failed: {}: {}", returnCode, message);
    auto& gm = GameManager::Instance();
    if (gm.type != MyGameType::Private) {
        startRandomGame();
    } else {
        if (auto* screen = gm.controlAvatars.get()) screen->ShowJoinFailed(message);
        if (joinFailed) joinFailed();
    }
    // The flag must be dropped on failure too; left set, the next successful join would be taken
    // for a return and skip its whole setup.
    if (rejoinCalled) {
        rejoinCalled = false;
        app().log().error("Rejoin failed: {}: {}", returnCode, message);
    }
}

void PlayFabManager::OnRoomListUpdate(const std::vector<services::RoomInfo>& roomList) {
    globalMainRoomList = roomList;
    UpdateCachedRoomList(roomList);
}

// Treats the list as changes: rooms it does not name keep their cached entry. A closed, hidden or
// removed room is erased, which does nothing if it was not cached.
void PlayFabManager::UpdateCachedRoomList(const std::vector<services::RoomInfo>& roomList) {
    for (const auto& info : roomList) {
        if (info.IsOpen && info.IsVisible && !info.RemovedFromList)
            cachedRoomList[info.Name] = info;
        else
            cachedRoomList.erase(info.Name);
    }
}

void PlayFabManager::OnRoomFound(const services::RoomInfo& room) {
    // An answer for another code belongs to an earlier lookup that a newer one has replaced, so it
    // is dropped.
    if (room.Name != codeLookup.code) return;
    codeLookup.answered = true;
    codeLookup.room = room;
}

void PlayFabManager::OnFindRoomFailed(const std::string& roomName, int returnCode,
                                      const std::string& message) {
    if (roomName != codeLookup.code) return;
    app().log().info("No room {} ({}: {})", roomName, returnCode, message);
    codeLookup.answered = true;
    codeLookup.room.reset();
}

// Meant to be called repeatedly with one code. For 0427 the first call sends the lookup and
// returns NoSuchRoom, as do calls made before the answer. After a found room with a stake of 500,
// a call with 800 coins joins and returns Sent, while one with 300 returns NotEnoughCoins and
// leaves 500 in payoutCoins.
PlayFabManager::CodeJoin PlayFabManager::JoinRoomByCode(const std::string& code) {
    if (!room_->InLobby()) room_->JoinLobby();
    auto& gm = GameManager::Instance();
    gm.JoinedByID = true;
    gm.payoutCoins = 0;
    if (codeLookup.code != code) {
        // Asked once; the answer arrives as OnRoomFound or OnFindRoomFailed.
        codeLookup = CodeLookup{code, false, std::nullopt};
        // The lookup is stored before this call, so an answer is matched however early it comes.
        // If the request could not be sent, the lookup is cleared and the next call asks again
        // instead of waiting.
        if (!room_->FindRoom(code)) codeLookup = {};
        return CodeJoin::NoSuchRoom;
    }
    if (!codeLookup.answered) return CodeJoin::NoSuchRoom;
    // Taken out before the reset on the next line, which would destroy the room data still needed
    // below.
    const std::optional<services::RoomInfo> found = std::move(codeLookup.room);
    codeLookup = {};  // used up: the next call asks again
    if (!found) return CodeJoin::NoSuchRoom;
    const services::RoomInfo& info = *found;
    auto pc = info.CustomProperties.find(kPrivateStakeKey);
    const std::int32_t* stake =
        pc == info.CustomProperties.end() ? nullptr : std::get_if<std::int32_t>(&pc->second);
    if (!stake) {
        // A random table's name: no stake a player could cover.
        gm.payoutCoins = std::numeric_limits<std::int32_t>::max();
        return CodeJoin::NotEnoughCoins;
    }
    gm.payoutCoins = *stake;
    // A balance equal to the stake is enough. Nothing is deducted here; the coins are only
    // compared.
    if (gm.myPlayerData.GetCoins() < *stake) return CodeJoin::NotEnoughCoins;
    app().log().info("Joining private room {}", code);
    room_->JoinRoom(code);
    // Sent means only that the join was requested; the outcome arrives in OnJoinedRoom or
    // OnJoinRoomFailed.
    return CodeJoin::Sent;
}

}  // namespace tumbora::net
