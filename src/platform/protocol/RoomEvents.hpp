#pragma once
// The room events that the devices of one room exchange: every code and the grammar of its
// content, with one parser and one formatter per event. The table, the turn controller, the
// persistent manager, the video session and the load generator all read and write these
// contents here, so that what travels is declared once.
//
// A content is none, a 32-bit integer or a text. Texts use ";" between fields and "," between
// list items; a parser splits at every separator and takes the fields by position, so fields
// after the last one an event has are ignored, and a field that itself holds ";" shifts the
// fields after it. The two texts with a free field keep it whole: a chat message (175) takes its
// sender from the end, and a friend request (177) its display name from between the two ids
// (";D" from "ann" reads as the message ";D" from "ann"). Integers in
// texts are plain decimal. A parser refuses a content of the wrong kind, with too few fields,
// with a number that does not parse or lies outside the values the event can carry.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tumbora::protocol {

// The same type as the room service's event content (services::EventContent).
using EventContent = std::variant<std::monostate, std::int32_t, std::string>;

// The rules' codes: a roll, a move, a capture.
enum class EnumGame : std::int32_t { DiceRoll = 50, PawnMove = 51, PawnRemove = 52 };

// The table's and matchmaking's codes.
enum class EnumPhoton : std::uint8_t {
    BeginPrivateGame = 171,
    NextPlayerTurn = 172,
    StartWithBots = 173,
    StartGame = 174,
    SendChatMessage = 175,
    SendChatEmojiMessage = 176,
    AddFriend = 177,
    FinishedGame = 178,
    ReadyToPlay = 179,
    DiceColor = 180,
    SendVideoInvite = 181,
    SendAgoraCloseCall = 182,
    SendAgoraUids = 183,
    SendPlayFabid = 184,
    SendAgoraUidsClose = 185,
    SendAllPlayerPredefinedUID = 186,
};

// The one-byte code that travels.
constexpr std::uint8_t Code(EnumGame code) {
    return static_cast<std::uint8_t>(code);
}
constexpr std::uint8_t Code(EnumPhoton code) {
    return static_cast<std::uint8_t>(code);
}

// What the contents can name: seats of a table, pawns of a seat, faces of the die, the
// rotations of the board.
inline constexpr int kEventSeats = 4;
inline constexpr int kEventPawnsPerSeat = 4;
inline constexpr int kEventDieFaces = 6;
inline constexpr int kEventBoardRotations = 4;

// ---- 171, 173, 174: no content --------------------------------------------------------------
struct BeginPrivateGame {
    bool operator==(const BeginPrivateGame&) const = default;
};
struct StartWithBots {
    bool operator==(const StartWithBots&) const = default;
};
struct StartGame {
    bool operator==(const StartGame&) const = default;
};

// ---- 172: the integer seat index of the seat whose turn ends ---------------------------------
struct NextPlayerTurn {
    int seat = 0;
    bool operator==(const NextPlayerTurn&) const = default;
};

// ---- 175: message ";" sender id (the last field) -------------------------------------------
struct SendChatMessage {
    std::string message;
    std::string senderId;
    bool operator==(const SendChatMessage&) const = default;
};

// ---- 176: emoji number ";" sender id; the number is 0 or more ---------------------------------
struct SendChatEmojiMessage {
    int emoji = 0;
    std::string senderId;
    bool operator==(const SendChatEmojiMessage&) const = default;
};

// ---- 177: sender id ";" display name ";" target id (first and last fields) ---------------
struct AddFriend {
    std::string senderId;
    std::string senderName;
    std::string targetId;
    bool operator==(const AddFriend&) const = default;
};

// ---- 178: the text is the finished seat's id (not empty) --------------------------------------
struct FinishedGame {
    std::string id;
    bool operator==(const FinishedGame&) const = default;
};

// ---- 179: the integer 0 ----------------------------------------------------------------------
struct ReadyToPlay {
    bool operator==(const ReadyToPlay&) const = default;
};

// ---- 180: rotation ";" seat ids joined by "," --------------------------------------------------
// The list keeps every piece between commas, empty ones included ("" is one empty id).
struct DiceColor {
    int rotation = 0;
    std::vector<std::string> ids;
    bool operator==(const DiceColor&) const = default;
};

// ---- 181, 182, 184: five fields ---------------------------------------------------------------
// An invitation (181) and a close call (182): sender id, sender display name, called seat's id,
// the medium "audio" or "video", and "1" or "0" for whether the sender's invitation dialog has
// already counted an accepted call. Call control (181) and the id exchange (184): the invited
// player's id, an empty name, the inviter's id, a control word ("startGame",
// "stopCallingtext" or "stopCallingtextRejected"; 184 always "startGame") and the medium.
struct CallText {
    std::string senderId;
    std::string senderName;
    std::string otherId;
    std::string kind;  // field 4: a medium or a control word
    std::string last;  // field 5: the accepted-call flag or the medium
    bool operator==(const CallText&) const = default;
};
struct SendVideoInvite : CallText {};
struct SendAgoraCloseCall : CallText {};
struct SendPlayFabid : CallText {};

bool IsCallMedium(std::string_view word);
bool IsCallControlWord(std::string_view word);

// ---- 183: sender id ";UU" video user id "AA" ---------------------------------------------------
// The same text is an entry of the table's PlayersUIDs.
struct SendAgoraUids {
    std::string playerId;
    std::uint32_t uid = 0;
    bool operator==(const SendAgoraUids&) const = default;
};

// ---- 185: the text is the sender's id (not empty, no ";") -------------------------------------
struct SendAgoraUidsClose {
    std::string playerId;
    bool operator==(const SendAgoraUidsClose&) const = default;
};

// ---- 186: entries id ";" video user id, joined by "," (at least one) ---------------------------
// One entry is also an entry of the table's AllPlayerFinalUIDs.
struct PlayerVideoUid {
    std::string playerId;
    std::uint32_t uid = 0;
    bool operator==(const PlayerVideoUid&) const = default;
};
struct SendAllPlayerPredefinedUID {
    std::vector<PlayerVideoUid> entries;
    bool operator==(const SendAllPlayerPredefinedUID&) const = default;
};

// ---- 50: rolled value ";" seat index ------------------------------------------------------------
struct DiceRoll {
    int value = 1;
    int seat = 0;
    bool operator==(const DiceRoll&) const = default;
};

// ---- 51: pawn index ";" seat index ";" move length ----------------------------------------------
struct PawnMove {
    int pawn = 0;
    int seat = 0;
    int value = 1;
    bool operator==(const PawnMove&) const = default;
};

// ---- 52: seat index ";" pawn index (no device sends it) -----------------------------------------
struct PawnRemove {
    int seat = 0;
    int pawn = 0;
    bool operator==(const PawnRemove&) const = default;
};

// ---- the load generator's 172: its send time in nanoseconds, as decimal text --------------------
// Relayed like a turn hand-over; a table refuses it (a turn names its seat by an integer).
struct LoadStamp {
    std::int64_t sentNs = 0;
    bool operator==(const LoadStamp&) const = default;
};

// ---- parsers: nothing for a malformed content ---------------------------------------------------
std::optional<BeginPrivateGame> ParseBeginPrivateGame(const EventContent& content);
std::optional<NextPlayerTurn> ParseNextPlayerTurn(const EventContent& content);
std::optional<StartWithBots> ParseStartWithBots(const EventContent& content);
std::optional<StartGame> ParseStartGame(const EventContent& content);
std::optional<SendChatMessage> ParseSendChatMessage(const EventContent& content);
std::optional<SendChatEmojiMessage> ParseSendChatEmojiMessage(const EventContent& content);
std::optional<AddFriend> ParseAddFriend(const EventContent& content);
std::optional<FinishedGame> ParseFinishedGame(const EventContent& content);
std::optional<ReadyToPlay> ParseReadyToPlay(const EventContent& content);
std::optional<DiceColor> ParseDiceColor(const EventContent& content);
// 181: an invitation (field 4 a medium, field 5 "0" or "1") or call control (field 4 a control
// word, field 5 a medium).
std::optional<SendVideoInvite> ParseSendVideoInvite(const EventContent& content);
// 182: field 4 a medium, field 5 "0" or "1".
std::optional<SendAgoraCloseCall> ParseSendAgoraCloseCall(const EventContent& content);
// 184: field 4 "startGame", field 5 a medium.
std::optional<SendPlayFabid> ParseSendPlayFabid(const EventContent& content);
std::optional<SendAgoraUids> ParseSendAgoraUids(const EventContent& content);
std::optional<SendAgoraUids> ParseSendAgoraUids(std::string_view text);
std::optional<SendAgoraUidsClose> ParseSendAgoraUidsClose(const EventContent& content);
std::optional<SendAllPlayerPredefinedUID> ParseSendAllPlayerPredefinedUID(
    const EventContent& content);
std::optional<PlayerVideoUid> ParsePlayerVideoUid(std::string_view entry);
std::optional<DiceRoll> ParseDiceRoll(const EventContent& content);
std::optional<PawnMove> ParsePawnMove(const EventContent& content);
std::optional<PawnRemove> ParsePawnRemove(const EventContent& content);
std::optional<LoadStamp> ParseLoadStamp(std::string_view text);
// A video user id as it stands in the texts: plain decimal, 32 bits.
std::optional<std::uint32_t> ParseVideoUserId(std::string_view text);

// ---- formatters: the content as devices send it -------------------------------------------------
std::monostate Format(const BeginPrivateGame&);
std::int32_t Format(const NextPlayerTurn& e);
std::monostate Format(const StartWithBots&);
std::monostate Format(const StartGame&);
std::string Format(const SendChatMessage& e);
std::string Format(const SendChatEmojiMessage& e);
std::string Format(const AddFriend& e);
std::string Format(const FinishedGame& e);
std::int32_t Format(const ReadyToPlay&);
std::string Format(const DiceColor& e);
std::string Format(const CallText& e);
std::string Format(const SendAgoraUids& e);
std::string Format(const SendAgoraUidsClose& e);
std::string Format(const PlayerVideoUid& e);
std::string Format(const SendAllPlayerPredefinedUID& e);
std::string Format(const DiceRoll& e);
std::string Format(const PawnMove& e);
std::string Format(const PawnRemove& e);
std::string Format(const LoadStamp& e);

// ---- remote calls on the persistent manager's room view
// ------------------------------------------ Not a table event: a call every member's manager runs.
// "ProcessPauseGamePlay": a member's app went to the background; the text is "true;<player id>" or
// "false;<player id>".
inline constexpr std::uint8_t kProcessPauseGamePlayCode = 200;
struct ProcessPauseGamePlay {
    bool pauseState = true;
    std::string playerID;
};
std::string Format(const ProcessPauseGamePlay& e);
std::optional<ProcessPauseGamePlay> ParseProcessPauseGamePlay(const EventContent& content);

// ---- any event by its code
// ------------------------------------------------------------------------
using RoomEvent =
    std::variant<BeginPrivateGame, NextPlayerTurn, StartWithBots, StartGame, SendChatMessage,
                 SendChatEmojiMessage, AddFriend, FinishedGame, ReadyToPlay, DiceColor,
                 SendVideoInvite, SendAgoraCloseCall, SendAgoraUids, SendPlayFabid,
                 SendAgoraUidsClose, SendAllPlayerPredefinedUID, DiceRoll, PawnMove, PawnRemove>;

// The event of a received code and content: nothing for a code no device uses or a malformed
// content.
std::optional<RoomEvent> ParseRoomEvent(std::uint8_t code, const EventContent& content);
// The code and content that carry an event.
std::uint8_t CodeOf(const RoomEvent& event);
EventContent FormatRoomEvent(const RoomEvent& event);

}  // namespace tumbora::protocol
