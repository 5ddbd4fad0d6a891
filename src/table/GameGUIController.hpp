#pragma once
// The game table: seats the players in the same order on every device, takes the stake, waits
// for every seat to be ready, runs the turns and their timers, exchanges the table's room events
// and ends the game with its ranking and payouts. One instance lives on the game scene while a
// table is shown.
//
// Its duties are split by file: GameGUIControllerStart.cpp (the table start, seating, colours,
// prizes, the ready wait), GameGUIControllerTurns.cpp (turns and timers),
// GameGUIControllerEvents.cpp (room events), GameGUIControllerChat.cpp (the chat window toggle,
// the seats' chat bubbles, friend requests), GameGUIControllerFinish.cpp (finish, seats that
// leave, leaving, sharing) and GameGUIControllerVideo.cpp (audio and video call control).
//
// The pawns, the dice and the turn controller reach the table through game::IGameTable; a
// stand-in for tests overrides those members.
#include <array>
#include <string>
#include <vector>

#include "game/IGameTable.hpp"
#include "game/PlayerObject.hpp"
#include "platform/engine/Audio.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/Math.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/Resources.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "platform/services/RoomClient.hpp"
#include "video/IVideoTable.hpp"

namespace tumbora::game {
class LudoGameController;
}

namespace tumbora::table {

class PlayerAvatarController;

// What a link share through the social network reports.
struct ShareResult {
    bool cancelled = false;
    std::string error;   // empty unless the share failed
    std::string postId;  // set when the network reports the post it made
};

// Room event codes of the table and of matchmaking; declared with their contents in the protocol.
using protocol::EnumPhoton;

class GameGUIController : public engine::Component,
                          public game::IGameTable,
                          public video::IVideoTable,
                          public services::RoomCallbacks {
  public:
    using SceneObject = engine::Ref<engine::GameObject>;
    using Seat = std::shared_ptr<game::PlayerObject>;

    // One group of scene objects per slot.
    struct MultiDimensionalGameObject {
        std::vector<SceneObject> objectsArray;
    };

    // ---- scene references (set by the scene builder)
    SceneObject TIPButtonObject, TIPObject;
    SceneObject firstPrizeObject, SecondPrizeObject;
    SceneObject firstPrizeText, secondPrizeText;
    engine::Ref<engine::AudioSource> WinSound;
    engine::Ref<engine::AudioSource> myTurnSource;  // played by the turn controller
    engine::Ref<engine::AudioSource> oppoTurnSource, pawnKillSource;
    bool AllPlayersReady = false;
    std::array<MultiDimensionalGameObject, 4> PlayersPawns;
    std::array<SceneObject, 4> PlayersDices;
    std::array<SceneObject, 4> HomeLockObjects;
    SceneObject ludoBoard;
    std::array<SceneObject, 4> diceBackgrounds;
    std::array<MultiDimensionalGameObject, 4> playersPawnsColors, playersPawnsMultiple;
    engine::Color colorRed = engine::Color::Hex(0xFA0C0C);
    engine::Color colorBlue = engine::Color::Hex(0x0056FF);
    engine::Color colorYellow = engine::Color::Hex(0xFFA300);
    engine::Color colorGreen = engine::Color::Hex(0x08AE1E);
    SceneObject GameFinishWindow, ScreenShotController;
    SceneObject invitiationDialog, invitiationDialogVideo;
    SceneObject addedFriendWindow, PlayerInfoWindow, ChatWindow, ChatButton;
    bool SecondPlayerOnDiagonal = true;
    // A line under the board telling whose turn it is and what the local player may do, and
    // the back key's leave-or-stay dialog.
    SceneObject turnHint, quitDialog;

    // ---- the seats
    std::vector<std::string> PlayersIDs;      // arrival order, the local player first
    std::vector<std::string> playersDiceIDs;  // Private tables: ids in seat order
    std::vector<std::string> PlayersUIDs, PlayersUIDsLocal, AllPlayerFinalUIDs;
    std::array<std::string, 4> predefinedUIDS{"5435355", "4765775", "9812367", "2367892"};
    std::array<SceneObject, 4> Players, PlayersTimers;
    std::array<SceneObject, 4> PlayersChatBubbles, PlayersChatBubblesText, PlayersChatBubblesImage;
    std::vector<SceneObject> ActivePlayers;
    std::array<SceneObject, 4> PlayersAvatarsButton, PlayersVideoButton, PlayersAudioButton;
    std::vector<engine::SpriteRef> avatars;
    std::vector<std::string> names;
    std::vector<Seat> playerObjects;  // seat order; shared with GameManager::playerObjects
    int myIndex = 0;
    std::string myId;
    int currentPlayerIndex = 0;  // the seat whose turn it is
    int ActivePlayersInRoom = 0;
    std::vector<engine::SpriteRef> emojiSprites;
    std::string CurrentPlayerID;
    std::vector<Seat> playersFinished;
    bool iFinished = false, FinishWindowActive = false;
    int firstPlacePrize = 0, secondPlacePrize = 0;
    int requiredToStart = 0;
    bool switchVideo = false, switchVideo1 = false, switchVideo2 = false, switchAudio = false;
    services::RaiseEventOptions raiseEventOptions{services::ReceiverGroup::All};
    services::SendOptions sendOptions{true};
    services::RaiseEventOptions raiseEventOptionsDiceColor{services::ReceiverGroup::Others};
    int showtooltipUICounter = 0;
    engine::Ref<game::LudoGameController> ludoController;
    int rotationValOfMaster = 0;

    // ---- what the rules components call (game::IGameTable)
    int GetCurrentPlayerIndex() override { return currentPlayerIndex; }
    void PauseTimers() override;
    void restartTimer() override;
    void SendFinishTurn() override;
    void FinishedGame() override;
    engine::AudioSource* MyTurnSound() override { return myTurnSource.get(); }
    bool PlayersAllReady() const override { return AllPlayersReady; }
    bool FinishWindowShown() const override { return FinishWindowActive; }

    // ---- the table start
    void changePawn();
    void chaneBoardColors(const std::string& callfrom, int rot);
    void changeBoardColorOnBasisOfMaster(int rotation, const std::vector<std::string>& ids);
    int GetPlayerPosition(const std::string& id) const;
    engine::Routine waitForPlayersToStart();
    void ButtonClick(const std::string& id);
    // Prize amounts for `seats` seats at stake `stake`: {first, second}.
    static std::array<int, 2> Prizes(int seats, int stake);

    // ---- turns and timers
    void setCurrentPlayerIndex(int current);
    void SetTurn();
    void SetMyTurn();
    void SetOpponentTurn();
    void BotTurn();
    void BotDelay();
    void StartTimer();
    void StopTimers();
    void TIPButton();
    // The line under the board; an empty text hides it.
    void ShowTurnHint(const std::string& text);
    // The local player's roll moves no pawn (or was a third six): the turn passes, say why.
    void NoMoveForRoll(int roll, bool thirdSix) override;
    // The back key: closes what is open, else asks whether to leave the table.
    void OnBackKey();

    // ---- room events
    void OnEvent(const services::EventData& event);

    // ---- chat, emoji and add-friend
    // Shows the chat window (the chat button then says "X") or hides it ("CHAT").
    void ShowHideChatWindow();
    // The player information window's add-friend button, for the seat tapped last.
    void AddFriendButtonClick();

    // ---- finish
    void SetFinishGame(const std::string& id, bool me);
    void CheckPlayersIfShouldFinishGame();
    void StopAndFinishGame();
    void ShowGameFinishWindow();
    void setPlayerDisconnected(int i);
    void LeaveGame(bool finishWindow);
    // The table's leave button: the quit question, or from the finish window the way back.
    void AskToLeave();
    void ShareScreenShot();
    void FacebookShare();
    // Over the table while a private table's room connection is being restored.
    SceneObject ConnectingImage;
    // The finish window's line that says where a share went.
    SceneObject shareNote;
    void ShowShareNote(const std::string& note);
    // A completed share without a post id earns the share reward; a cancelled or failed one,
    // or one that reports a post id, earns nothing.
    void ShareCallback(const ShareResult& result);
    bool CheckIfOtherPlayerIsBot();
    void AddBotToListOfWinners();
    // At a turn hand-over: when no seat still playing could ever move again (Master mode's
    // parked joints), ends the game, the seats still playing ranked after the finished ones by
    // their pawns home and then the steps their pawns walked. Every device sees the same board
    // at the same hand-over, so each decides alike without a word from the others. Whether the
    // game ended.
    bool EndIfBoardFrozen();
    bool endedOnFrozenBoard = false;  // the game ended so

    // ---- audio and video call control (GameGUIControllerVideo.cpp) ---------------------------
    // What the video layer sees of the seats (video::IVideoTable).
    int SlotCount() const override { return int(Players.size()); }
    engine::GameObject* SlotObject(int slot) const override;
    video::IVideoPanel* SeatPanel(int seatIndex) const override;
    std::vector<std::string>& VideoUidEntries() override { return PlayersUIDs; }
    std::vector<std::string>& CallPartners() override { return PlayersUIDsLocal; }
    // The seat buttons of an opponent (private tables only): ring it, or hang up a running call.
    void VideoButtonClick(const std::string& id, int ind);
    void AudioButtonClick(const std::string& id);
    // Event 181 and 184 with five fields: id;name;idtostart;type;last, where the last field is
    // `chatType` when it is not empty (call control) and `agora` otherwise (invitations).
    void sendVideoInvite(const std::string& id, const std::string& name,
                         const std::string& idtostart, const std::string& type, int agora,
                         const std::string& chatType) override;
    void sendVideoIDs(const std::string& id, const std::string& name, const std::string& idtostart,
                      const std::string& type, int agora, const std::string& chatType) override;
    void checkAgoraInstance(const std::string& chatType, const std::string& senderID,
                            const std::string& friendID, int agorastarted) override;
    // The seat video user id of a player from AllPlayerFinalUIDs; 0 when it has none.
    std::uint32_t getUidFromId(const std::string& id) const override;
    // A remote user's video at a table of more than two seats: on the seat of the awaited partner.
    void BindVideoPlaceholder(std::uint32_t uid) override;
    engine::Routine HideRejectedText(std::string id);
    // A scene control: the master starts a video session as the first seat.
    void startchat();
    // The video invitation dialog back to no accepted call.
    void ResetVideoDialog() override;
    // Ends the local video session when one exists: pictures, channel, engine, references.
    void EndVideoSession();
    // The video toggle of a running audio call: turns this side's picture on (each partner
    // answers with its own when its camera is allowed, or withdraws and the call stays audio)
    // or back off (the partners follow). Whether the call's video changed.
    bool SwitchCallVideo(bool video) override;
    // ---- end of the call control ----------------------------------------------------------------

    // The seat's avatar panel; null when it has none (before seating).
    PlayerAvatarController* Panel(const Seat& seat) const;
    PlayerAvatarController* Panel(int seatIndex) const;

    // ---- lifecycle and room callbacks
    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void OnPlayerLeftRoom(const services::Player& otherPlayer) override;

  private:
    void BuildSeats();
    void FindMyIndex();
    int SlotOf(int position) const;
    void LayOut();
    void SeatPlayers();
    void ShowPrizes();
    void MarkMissingSeats();
    void ApplyColors(const std::array<engine::Color, 4>& order);
    void TimeOut();
    void Raise(EnumPhoton code, const services::EventContent& content, bool everyone);
    // The nick name of the member who sent the event ("" when unknown).
    std::string SenderNick(const services::EventData& event) const;
    bool FromMaster(const services::EventData& event) const;
    bool SentForSeat(const services::EventData& event, int seat) const;
    void OnNextPlayerTurn(const services::EventData& event);
    void OnFinishedGame(const services::EventData& event);
    void OnDiceColor(const services::EventData& event);
    void OnVideoIds(const services::EventData& event);
    void OnChatMessage(const services::EventData& event);
    void OnChatEmoji(const services::EventData& event);
    void OnAddFriend(const services::EventData& event);
    // ---- call control (GameGUIControllerVideo.cpp)
    void OnVideoCallEvent(const services::EventData& event);
    void OnCallControl(const protocol::CallText& call);
    void OnCloseCall(const protocol::CallText& call);
    void RingOrHangUp(const std::string& id, const std::string& medium);
    void HangUp(int seatIndex, const std::string& id, const std::string& medium,
                const std::string& flag);
    void MarkInCall(int seatIndex, const std::string& medium);
    void ShowRejected(int seatIndex, const std::string& medium);
    void BindCallButtons(int slot, const std::string& id);
    // A seat left the room: its call ends here.
    void SeatLeftCall(const std::string& id);
    // A player in a call with the local one (not the local one itself).
    bool IsCallPartner(const std::string& id) const;
    // A partner announced its video (183) or withdrew it (185, `uid` its surface or 0 when it
    // had sent none): a call switched to video follows.
    void OnPartnerVideo(const std::string& id, std::uint32_t uid);
    void OnPartnerVideoGone(const std::string& id, std::uint32_t uid);
    // The video toggle's label tells whether the running call sends this side's picture.
    void ShowVideoToggle(bool video);
    void Pay(int place);
    // The seat's place, the next in the finish order: the list, its panel, its die, its badge.
    int RecordPlace(const Seat& seat, bool me);

    services::RoomClient* room_ = nullptr;
    int eventListener_ = 0;
    bool callbacksAdded_ = false;
    std::uint64_t backListener_ = 0;
    friend class UpdatePlayerTimer;
};

}  // namespace tumbora::table
