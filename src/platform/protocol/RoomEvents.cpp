/*
 * Converts room events between typed structs and the content an event carries: nothing, a 32-bit
 * integer, or a text of fields joined with ";". ParseRoomEvent picks the parser by event code;
 * CodeOf and FormatRoomEvent go the other way, giving the code and the content of a typed event. A
 * parser returns nothing when the content has the wrong type, too few fields or a value out of
 * range, while the formatters check nothing. Parsers built on Fields ignore extra fields after the
 * ones they read.
 */
#include "platform/protocol/RoomEvents.hpp"

#include <charconv>

namespace tumbora::protocol {
namespace {

// Every piece between separators, empty ones included ("a;;b" gives "a", "", "b").
std::vector<std::string_view> Split(std::string_view text, char separator) {
    // The pieces are views into the caller's text. There is at least one: an empty text gives a
    // single empty piece.
    std::vector<std::string_view> out;
    while (true) {
        const size_t end = text.find(separator);
        // For the last piece `end` is npos, and substr then takes all that remains.
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return out;
        text.remove_prefix(end + 1);
    }
}

// The fields of a text content, when it is a text of at least `count` fields.
std::optional<std::vector<std::string_view>> Fields(const EventContent& content, size_t count) {
    const auto* text = std::get_if<std::string>(&content);
    if (!text) return std::nullopt;
    // These views point into the string inside `content`, so they must not outlive it; the parsers
    // copy what they keep.
    auto fields = Split(*text, ';');
    if (fields.size() < count) return std::nullopt;
    return fields;
}

// The number must fill the whole text: a leading "+" or space, a trailing character or a value too
// large for Int gives nothing. A "-" is taken only when Int is signed.
template <class Int>
std::optional<Int> Decimal(std::string_view text) {
    Int value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A plain decimal integer in [low, high].
std::optional<int> Int(std::string_view text, int low, int high) {
    const auto value = Decimal<int>(text);
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

// Seats and pawns count from 0, so their upper bound is one less than their number.
std::optional<int> Seat(std::string_view text) {
    return Int(text, 0, kEventSeats - 1);
}
std::optional<int> Pawn(std::string_view text) {
    return Int(text, 0, kEventPawnsPerSeat - 1);
}
// Faces count from 1, so 0 is refused and kEventDieFaces itself is allowed.
std::optional<int> Face(std::string_view text) {
    return Int(text, 1, kEventDieFaces);
}

bool IsFlag(std::string_view word) {
    return word == "0" || word == "1";
}

// Needs at least five fields, which callers ensure with Fields(content, 5). The order is the one
// Format(CallText) writes.
CallText Call(const std::vector<std::string_view>& f) {
    return {std::string(f[0]), std::string(f[1]), std::string(f[2]), std::string(f[3]),
            std::string(f[4])};
}

// For events that carry no content. An empty string is still a text and is refused.
template <class E>
std::optional<E> Empty(const EventContent& content) {
    if (!std::holds_alternative<std::monostate>(content)) return std::nullopt;
    return E{};
}

}  // namespace

bool IsCallMedium(std::string_view word) {
    return word == "audio" || word == "video";
}
// Words that ParseSendVideoInvite accepts as the fourth field when a medium follows, in place of a
// medium followed by a flag.
bool IsCallControlWord(std::string_view word) {
    return word == "startGame" || word == "stopCallingtext" || word == "stopCallingtextRejected";
}

// ---- parsers

std::optional<BeginPrivateGame> ParseBeginPrivateGame(const EventContent& c) {
    return Empty<BeginPrivateGame>(c);
}
std::optional<StartWithBots> ParseStartWithBots(const EventContent& c) {
    return Empty<StartWithBots>(c);
}
std::optional<StartGame> ParseStartGame(const EventContent& c) {
    return Empty<StartGame>(c);
}

// The seat must arrive as an integer; the text "0" is refused.
std::optional<NextPlayerTurn> ParseNextPlayerTurn(const EventContent& content) {
    const auto* seat = std::get_if<std::int32_t>(&content);
    if (!seat || *seat < 0 || *seat >= kEventSeats) return std::nullopt;
    return NextPlayerTurn{*seat};
}

// The sender is the last field, so a message holding ";" stays whole.
std::optional<SendChatMessage> ParseSendChatMessage(const EventContent& content) {
    const auto* text = std::get_if<std::string>(&content);
    // Content that is not a text also yields npos, so the one test below covers both failures.
    // "a;b;U1" gives message "a;b" and sender "U1".
    const size_t at = text ? text->rfind(';') : std::string::npos;
    if (at == std::string::npos) return std::nullopt;
    return SendChatMessage{text->substr(0, at), text->substr(at + 1)};
}

std::optional<SendChatEmojiMessage> ParseSendChatEmojiMessage(const EventContent& content) {
    const auto f = Fields(content, 2);
    if (!f) return std::nullopt;
    // There is no upper bound here: any emoji number from 0 up to the int maximum passes.
    const auto emoji = Decimal<int>((*f)[0]);
    if (!emoji || *emoji < 0) return std::nullopt;
    return SendChatEmojiMessage{*emoji, std::string((*f)[1])};
}

// Ids hold no ";": the sender is the first field, the target the last, and the display name,
// whatever it holds, is what lies between.
std::optional<AddFriend> ParseAddFriend(const EventContent& content) {
    const auto* text = std::get_if<std::string>(&content);
    if (!text) return std::nullopt;
    const size_t first = text->find(';'), last = text->rfind(';');
    // Equal positions mean a single separator, hence no target. For "U1;A;B;U2" they are 2 and 6,
    // so the name is the 3 characters "A;B".
    if (first == std::string::npos || first == last) return std::nullopt;
    return AddFriend{text->substr(0, first), text->substr(first + 1, last - first - 1),
                     text->substr(last + 1)};
}

// The whole text is the id; it is not split, so a ";" in it is kept.
std::optional<FinishedGame> ParseFinishedGame(const EventContent& content) {
    const auto* id = std::get_if<std::string>(&content);
    if (!id || id->empty()) return std::nullopt;
    return FinishedGame{*id};
}

// Only the integer 0 counts, the value Format writes for this event.
std::optional<ReadyToPlay> ParseReadyToPlay(const EventContent& content) {
    const auto* value = std::get_if<std::int32_t>(&content);
    if (!value || *value != 0) return std::nullopt;
    return ReadyToPlay{};
}

std::optional<DiceColor> ParseDiceColor(const EventContent& content) {
    const auto f = Fields(content, 2);
    if (!f) return std::nullopt;
    const auto rotation = Int((*f)[0], 0, kEventBoardRotations - 1);
    if (!rotation) return std::nullopt;
    DiceColor event{*rotation, {}};
    // Empty ids are kept so that positions do not shift: "0;U1,,U2" gives three ids with the
    // middle one empty, and "0;" gives one empty id. The number of ids is not checked here.
    for (std::string_view id : Split((*f)[1], ','))
        event.ids.emplace_back(id);
    return event;
}

// Two shapes pass, told apart by the last two fields: a medium and a flag ("video;1") for an
// invitation, or a control word and a medium ("startGame;audio") for control. A mix such as
// "startGame;1" is refused.
std::optional<SendVideoInvite> ParseSendVideoInvite(const EventContent& content) {
    const auto f = Fields(content, 5);
    if (!f) return std::nullopt;
    const std::string_view kind = (*f)[3], last = (*f)[4];
    const bool invitation = IsCallMedium(kind) && IsFlag(last);
    const bool control = IsCallControlWord(kind) && IsCallMedium(last);
    if (!invitation && !control) return std::nullopt;
    return SendVideoInvite{Call(*f)};
}

// Takes only the medium and flag shape. ParseSendVideoInvite accepts the same text, so the event
// code, not the content, tells the two events apart.
std::optional<SendAgoraCloseCall> ParseSendAgoraCloseCall(const EventContent& content) {
    const auto f = Fields(content, 5);
    if (!f || !IsCallMedium((*f)[3]) || !IsFlag((*f)[4])) return std::nullopt;
    return SendAgoraCloseCall{Call(*f)};
}

// Takes only "startGame" followed by a medium, which is also one of the control shapes of
// ParseSendVideoInvite; again the code decides which event it is.
std::optional<SendPlayFabid> ParseSendPlayFabid(const EventContent& content) {
    const auto f = Fields(content, 5);
    if (!f || (*f)[3] != "startGame" || !IsCallMedium((*f)[4])) return std::nullopt;
    return SendPlayFabid{Call(*f)};
}

std::string Format(const ProcessPauseGamePlay& e) {
    return std::string(e.pauseState ? "true" : "false") + ";" + e.playerID;
}

// The state must be exactly "true" or "false", so "True" or "1" is refused, as is an empty player
// id.
std::optional<ProcessPauseGamePlay> ParseProcessPauseGamePlay(const EventContent& content) {
    const auto f = Fields(content, 2);
    if (!f || ((*f)[0] != "true" && (*f)[0] != "false") || (*f)[1].empty()) return std::nullopt;
    return ProcessPauseGamePlay{(*f)[0] == "true", std::string((*f)[1])};
}

// Unsigned, so the range is 0 to 4294967295 and "-1" gives nothing.
std::optional<std::uint32_t> ParseVideoUserId(std::string_view text) {
    return Decimal<std::uint32_t>(text);
}

// The uid travels between "UU" and "AA": in "U1;UU42AA" the second field has 6 characters, and the
// 2 after the prefix give 42.
std::optional<SendAgoraUids> ParseSendAgoraUids(std::string_view text) {
    const auto f = Split(text, ';');
    if (f.size() < 2) return std::nullopt;
    std::string_view wrapped = f[1];
    // The length test keeps size() - 4 below from wrapping around and keeps prefix and suffix from
    // overlapping. "UUAA" passes here and then fails as an empty number.
    if (wrapped.size() < 4 || !wrapped.starts_with("UU") || !wrapped.ends_with("AA"))
        return std::nullopt;
    const auto uid = ParseVideoUserId(wrapped.substr(2, wrapped.size() - 4));
    if (!uid) return std::nullopt;
    return SendAgoraUids{std::string(f[0]), *uid};
}

std::optional<SendAgoraUids> ParseSendAgoraUids(const EventContent& content) {
    const auto* text = std::get_if<std::string>(&content);
    if (!text) return std::nullopt;
    // The explicit string_view selects the overload above; a plain std::string could just as well
    // convert to EventContent.
    return ParseSendAgoraUids(std::string_view(*text));
}

// Content is one bare id. Refusing ";" keeps a SendAgoraUids text such as "U1;UU42AA" from being
// read as an id.
std::optional<SendAgoraUidsClose> ParseSendAgoraUidsClose(const EventContent& content) {
    const auto* id = std::get_if<std::string>(&content);
    if (!id || id->empty() || id->find(';') != std::string::npos) return std::nullopt;
    return SendAgoraUidsClose{*id};
}

// One entry of the list below, with the uid unwrapped: "U1;42".
std::optional<PlayerVideoUid> ParsePlayerVideoUid(std::string_view entry) {
    const auto f = Split(entry, ';');
    if (f.size() < 2) return std::nullopt;
    const auto uid = ParseVideoUserId(f[1]);
    if (!uid) return std::nullopt;
    return PlayerVideoUid{std::string(f[0]), *uid};
}

// All or nothing: "U1;42,U2;43" gives two entries, but one bad entry refuses the whole list. A
// trailing "," does so too, since it leaves an empty last entry.
std::optional<SendAllPlayerPredefinedUID> ParseSendAllPlayerPredefinedUID(
    const EventContent& content) {
    const auto* text = std::get_if<std::string>(&content);
    if (!text || text->empty()) return std::nullopt;
    SendAllPlayerPredefinedUID event;
    for (std::string_view entry : Split(*text, ',')) {
        auto parsed = ParsePlayerVideoUid(entry);
        if (!parsed) return std::nullopt;
        event.entries.push_back(std::move(*parsed));
    }
    return event;
}

// The die value comes before the seat: "1;0" is face 1 for seat 0.
std::optional<DiceRoll> ParseDiceRoll(const EventContent& content) {
    const auto f = Fields(content, 2);
    if (!f) return std::nullopt;
    const auto value = Face((*f)[0]), seat = Seat((*f)[1]);
    if (!value || !seat) return std::nullopt;
    return DiceRoll{*value, *seat};
}

// The order is pawn, seat, die value.
std::optional<PawnMove> ParsePawnMove(const EventContent& content) {
    const auto f = Fields(content, 3);
    if (!f) return std::nullopt;
    const auto pawn = Pawn((*f)[0]), seat = Seat((*f)[1]), value = Face((*f)[2]);
    if (!pawn || !seat || !value) return std::nullopt;
    return PawnMove{*pawn, *seat, *value};
}

// The seat comes first here, the reverse of PawnMove. Swapped fields can both be in range, so the
// checks would not reveal a mix-up of the two orders.
std::optional<PawnRemove> ParsePawnRemove(const EventContent& content) {
    const auto f = Fields(content, 2);
    if (!f) return std::nullopt;
    const auto seat = Seat((*f)[0]), pawn = Pawn((*f)[1]);
    if (!seat || !pawn) return std::nullopt;
    return PawnRemove{*seat, *pawn};
}

// Takes the bare text rather than an event content. Any 64-bit value passes, negative ones
// included.
std::optional<LoadStamp> ParseLoadStamp(std::string_view text) {
    const auto ns = Decimal<std::int64_t>(text);
    if (!ns) return std::nullopt;
    return LoadStamp{*ns};
}

// ---- formatters

std::monostate Format(const BeginPrivateGame&) {
    // The return type of each formatter decides which kind of content FormatRoomEvent builds, so
    // it has to match what the parser of that event accepts: monostate for no content, int32 for a
    // number, string for fields.
    return {};
}
std::int32_t Format(const NextPlayerTurn& e) {
    return e.seat;
}
std::monostate Format(const StartWithBots&) {
    return {};
}
std::monostate Format(const StartGame&) {
    return {};
}
// The sender id must hold no ";": the parser cuts at the last one, so part of the id would end up
// in the message.
std::string Format(const SendChatMessage& e) {
    return e.message + ";" + e.senderId;
}
std::string Format(const SendChatEmojiMessage& e) {
    return std::to_string(e.emoji) + ";" + e.senderId;
}
// Both ids must be free of ";", as the parser takes them from the two ends; the name between them
// may hold any.
std::string Format(const AddFriend& e) {
    return e.senderId + ";" + e.senderName + ";" + e.targetId;
}
std::string Format(const FinishedGame& e) {
    return e.id;
}
std::int32_t Format(const ReadyToPlay&) {
    return 0;
}

std::string Format(const DiceColor& e) {
    std::string out = std::to_string(e.rotation) + ";";
    for (size_t i = 0; i < e.ids.size(); ++i)
        out += (i ? "," : "") + e.ids[i];
    return out;
}

// Writes the five fields in the order Call reads them back by index.
std::string Format(const CallText& e) {
    return e.senderId + ";" + e.senderName + ";" + e.otherId + ";" + e.kind + ";" + e.last;
}

// Adds the wrapping that ParseSendAgoraUids strips: player "U1" with uid 42 becomes "U1;UU42AA".
std::string Format(const SendAgoraUids& e) {
    return e.playerId + ";UU" + std::to_string(e.uid) + "AA";
}
std::string Format(const SendAgoraUidsClose& e) {
    return e.playerId;
}
std::string Format(const PlayerVideoUid& e) {
    return e.playerId + ";" + std::to_string(e.uid);
}

// The "," goes before every entry but the first, so none trails, which the parser would refuse. An
// empty list gives an empty text, which the parser refuses as well.
std::string Format(const SendAllPlayerPredefinedUID& e) {
    std::string out;
    for (size_t i = 0; i < e.entries.size(); ++i)
        out += (i ? "," : "") + Format(e.entries[i]);
    return out;
}

std::string Format(const DiceRoll& e) {
    return std::to_string(e.value) + ";" + std::to_string(e.seat);
}
std::string Format(const PawnMove& e) {
    return std::to_string(e.pawn) + ";" + std::to_string(e.seat) + ";" + std::to_string(e.value);
}
// Seat before pawn, as ParsePawnRemove expects.
std::string Format(const PawnRemove& e) {
    return std::to_string(e.seat) + ";" + std::to_string(e.pawn);
}
std::string Format(const LoadStamp& e) {
    return std::to_string(e.sentNs);
}

// ---- any event

std::optional<RoomEvent> ParseRoomEvent(std::uint8_t code, const EventContent& content) {
    // Wraps each parser's own optional type into the one return type; an empty result stays empty.
    auto as = [](auto parsed) -> std::optional<RoomEvent> {
        if (!parsed) return std::nullopt;
        return RoomEvent(std::move(*parsed));
    };
    // The codes of both enums share one switch, so they must all differ: two equal case labels
    // would not compile.
    switch (code) {
        case Code(EnumPhoton::BeginPrivateGame):
            return as(ParseBeginPrivateGame(content));
        case Code(EnumPhoton::NextPlayerTurn):
            return as(ParseNextPlayerTurn(content));
        case Code(EnumPhoton::StartWithBots):
            return as(ParseStartWithBots(content));
        case Code(EnumPhoton::StartGame):
            return as(ParseStartGame(content));
        case Code(EnumPhoton::SendChatMessage):
            return as(ParseSendChatMessage(content));
        case Code(EnumPhoton::SendChatEmojiMessage):
            return as(ParseSendChatEmojiMessage(content));
        case Code(EnumPhoton::AddFriend):
            return as(ParseAddFriend(content));
        case Code(EnumPhoton::FinishedGame):
            return as(ParseFinishedGame(content));
        case Code(EnumPhoton::ReadyToPlay):
            return as(ParseReadyToPlay(content));
        case Code(EnumPhoton::DiceColor):
            return as(ParseDiceColor(content));
        case Code(EnumPhoton::SendVideoInvite):
            return as(ParseSendVideoInvite(content));
        case Code(EnumPhoton::SendAgoraCloseCall):
            return as(ParseSendAgoraCloseCall(content));
        case Code(EnumPhoton::SendAgoraUids):
            return as(ParseSendAgoraUids(content));
        case Code(EnumPhoton::SendPlayFabid):
            return as(ParseSendPlayFabid(content));
        case Code(EnumPhoton::SendAgoraUidsClose):
            return as(ParseSendAgoraUidsClose(content));
        case Code(EnumPhoton::SendAllPlayerPredefinedUID):
            return as(ParseSendAllPlayerPredefinedUID(content));
        case Code(EnumGame::DiceRoll):
            return as(ParseDiceRoll(content));
        case Code(EnumGame::PawnMove):
            return as(ParsePawnMove(content));
        case Code(EnumGame::PawnRemove):
            return as(ParsePawnRemove(content));
        // An unknown code gives the same empty result as bad content, so the caller cannot tell
        // the two apart. A new event without a case here also ends up in this branch, with no
        // error from the compiler.
        default:
            return std::nullopt;
    }
}

namespace {
// One overload for each event type, chosen at compile time by CodeOf. A new type in RoomEvent
// needs an overload here, a Format and a case in ParseRoomEvent, and its code must be the same
// here as in that case, or a sent event would be read as another.
constexpr std::uint8_t CodeOfType(const BeginPrivateGame&) {
    return Code(EnumPhoton::BeginPrivateGame);
}
constexpr std::uint8_t CodeOfType(const NextPlayerTurn&) {
    return Code(EnumPhoton::NextPlayerTurn);
}
constexpr std::uint8_t CodeOfType(const StartWithBots&) {
    return Code(EnumPhoton::StartWithBots);
}
constexpr std::uint8_t CodeOfType(const StartGame&) {
    return Code(EnumPhoton::StartGame);
}
constexpr std::uint8_t CodeOfType(const SendChatMessage&) {
    return Code(EnumPhoton::SendChatMessage);
}
constexpr std::uint8_t CodeOfType(const SendChatEmojiMessage&) {
    return Code(EnumPhoton::SendChatEmojiMessage);
}
constexpr std::uint8_t CodeOfType(const AddFriend&) {
    return Code(EnumPhoton::AddFriend);
}
constexpr std::uint8_t CodeOfType(const FinishedGame&) {
    return Code(EnumPhoton::FinishedGame);
}
constexpr std::uint8_t CodeOfType(const ReadyToPlay&) {
    return Code(EnumPhoton::ReadyToPlay);
}
constexpr std::uint8_t CodeOfType(const DiceColor&) {
    return Code(EnumPhoton::DiceColor);
}
// The parsers of SendVideoInvite, SendAgoraCloseCall and SendPlayFabid all read the same five
// fields, so their separate types are what keeps the right code with each text.
constexpr std::uint8_t CodeOfType(const SendVideoInvite&) {
    return Code(EnumPhoton::SendVideoInvite);
}
constexpr std::uint8_t CodeOfType(const SendAgoraCloseCall&) {
    return Code(EnumPhoton::SendAgoraCloseCall);
}
constexpr std::uint8_t CodeOfType(const SendAgoraUids&) {
    return Code(EnumPhoton::SendAgoraUids);
}
constexpr std::uint8_t CodeOfType(const SendPlayFabid&) {
    return Code(EnumPhoton::SendPlayFabid);
}
constexpr std::uint8_t CodeOfType(const SendAgoraUidsClose&) {
    return Code(EnumPhoton::SendAgoraUidsClose);
}
constexpr std::uint8_t CodeOfType(const SendAllPlayerPredefinedUID&) {
    return Code(EnumPhoton::SendAllPlayerPredefinedUID);
}
// From here on the codes come from EnumGame instead of EnumPhoton.
constexpr std::uint8_t CodeOfType(const DiceRoll&) {
    return Code(EnumGame::DiceRoll);
}
constexpr std::uint8_t CodeOfType(const PawnMove&) {
    return Code(EnumGame::PawnMove);
}
constexpr std::uint8_t CodeOfType(const PawnRemove&) {
    return Code(EnumGame::PawnRemove);
}
}  // namespace

std::uint8_t CodeOf(const RoomEvent& event) {
    return std::visit([](const auto& e) { return CodeOfType(e); }, event);
}

// The formatters return different types, while std::visit needs one type for all alternatives,
// hence the explicit EventContent. The code is not part of the result; it comes from CodeOf.
EventContent FormatRoomEvent(const RoomEvent& event) {
    return std::visit([](const auto& e) { return EventContent(Format(e)); }, event);
}

}  // namespace tumbora::protocol
