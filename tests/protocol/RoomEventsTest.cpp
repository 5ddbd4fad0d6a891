// The room events' contents as the devices exchange them: every event formats to the exact
// content the table, the manager, the video session and the turn controller send, and reads back
// to itself; by-position reading ignores later fields; malformed contents are refused.
#include "platform/protocol/RoomEvents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tumbora::protocol {
namespace {

using namespace std::string_literals;

std::string Show(const EventContent& c) {
    if (const auto* i = std::get_if<std::int32_t>(&c)) return "int " + std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&c)) return "text '" + *s + "'";
    return "none";
}

struct Wire {
    RoomEvent event;
    std::uint8_t code;
    EventContent content;
};

// Each content is written as the sending code writes it today.
const std::vector<Wire> kWire = {
    {BeginPrivateGame{}, 171, std::monostate{}},
    {NextPlayerTurn{2}, 172, std::int32_t{2}},
    {NextPlayerTurn{0}, 172, std::int32_t{0}},
    {StartWithBots{}, 173, std::monostate{}},
    {StartGame{}, 174, std::monostate{}},
    {SendChatMessage{"Well played!", "A1B2"}, 175, "Well played!;A1B2"s},
    {SendChatMessage{"", "A1B2"}, 175, ";A1B2"s},
    {SendChatEmojiMessage{7, "A1B2"}, 176, "7;A1B2"s},
    {SendChatEmojiMessage{0, "_BOT1"}, 176, "0;_BOT1"s},
    {AddFriend{"A1B2", "Ann", "C3D4"}, 177, "A1B2;Ann;C3D4"s},
    {AddFriend{"A1B2", "", "C3D4"}, 177, "A1B2;;C3D4"s},
    {FinishedGame{"A1B2"}, 178, "A1B2"s},
    {ReadyToPlay{}, 179, std::int32_t{0}},
    {DiceColor{0, {"A1B2", "C3D4", "_BOT1", "_BOT2"}}, 180, "0;A1B2,C3D4,_BOT1,_BOT2"s},
    {DiceColor{3, {"A1B2"}}, 180, "3;A1B2"s},
    {SendVideoInvite{{"A1B2", "Ann", "C3D4", "video", "0"}}, 181, "A1B2;Ann;C3D4;video;0"s},
    {SendVideoInvite{{"A1B2", "Ann", "C3D4", "audio", "1"}}, 181, "A1B2;Ann;C3D4;audio;1"s},
    {SendVideoInvite{{"C3D4", "", "A1B2", "startGame", "video"}}, 181,
     "C3D4;;A1B2;startGame;video"s},
    {SendVideoInvite{{"C3D4", "", "A1B2", "stopCallingtext", "video"}}, 181,
     "C3D4;;A1B2;stopCallingtext;video"s},
    {SendVideoInvite{{"C3D4", "", "A1B2", "stopCallingtextRejected", "audio"}}, 181,
     "C3D4;;A1B2;stopCallingtextRejected;audio"s},
    {SendAgoraCloseCall{{"A1B2", "Ann", "C3D4", "video", "1"}}, 182, "A1B2;Ann;C3D4;video;1"s},
    {SendAgoraUids{"A1B2", 4765775}, 183, "A1B2;UU4765775AA"s},
    {SendAgoraUids{"A1B2", 0}, 183, "A1B2;UU0AA"s},
    {SendPlayFabid{{"C3D4", "", "A1B2", "startGame", "audio"}}, 184, "C3D4;;A1B2;startGame;audio"s},
    {SendAgoraUidsClose{"A1B2"}, 185, "A1B2"s},
    {SendAllPlayerPredefinedUID{
         {{"A1B2", 5435355}, {"C3D4", 4765775}, {"_BOT1", 9812367}, {"_BOT2", 2367892}}},
     186, "A1B2;5435355,C3D4;4765775,_BOT1;9812367,_BOT2;2367892"s},
    {SendAllPlayerPredefinedUID{{{"A1B2", 5435355}}}, 186, "A1B2;5435355"s},
    {DiceRoll{6, 0}, 50, "6;0"s},
    {DiceRoll{1, 3}, 50, "1;3"s},
    {PawnMove{2, 3, 6}, 51, "2;3;6"s},
    {PawnMove{0, 0, 1}, 51, "0;0;1"s},
    {PawnRemove{1, 3}, 52, "1;3"s},
};

TEST(RoomEventsTest, EveryEventFormatsToTodaysContentAndReadsBack) {
    for (const Wire& w : kWire) {
        SCOPED_TRACE("code " + std::to_string(w.code) + ", " + Show(w.content));
        EXPECT_EQ(CodeOf(w.event), w.code);
        EXPECT_EQ(FormatRoomEvent(w.event), w.content) << "sent " << Show(FormatRoomEvent(w.event));
        const auto parsed = ParseRoomEvent(w.code, w.content);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_TRUE(*parsed == w.event);
    }
    // Every code a device uses has a row.
    std::vector<int> codes;
    for (const Wire& w : kWire)
        codes.push_back(w.code);
    for (int code : {50, 51, 52, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183,
                     184, 185, 186})
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end())
            << "no row for " << code;
}

TEST(RoomEventsTest, FieldsAreTakenByPositionAndLaterOnesIgnored) {
    struct Case {
        std::uint8_t code;
        std::string text;
        RoomEvent event;
    };
    const Case cases[] = {
        // The sender of a message is its last field: a message holding ";" stays whole.
        {175, ";D;ann", SendChatMessage{";D", "ann"}},
        {175, "a;b;ann", SendChatMessage{"a;b", "ann"}},
        {176, "3;ann;x", SendChatEmojiMessage{3, "ann"}},
        // A display name holding ";" stays whole between the two ids.
        {177, "ann;A;nn;bob", AddFriend{"ann", "A;nn", "bob"}},
        {177, "ann;;;bob", AddFriend{"ann", ";", "bob"}},
        // Empty pieces of the list stay.
        {180, "0;", DiceColor{0, {""}}},
        {180, "1;a,,b;x", DiceColor{1, {"a", "", "b"}}},
        {181, "ann;Ann;bob;video;0;x", SendVideoInvite{{"ann", "Ann", "bob", "video", "0"}}},
        {183, "ann;UU12AA;x", SendAgoraUids{"ann", 12}},
        {186, "ann;5;x,bob;6", SendAllPlayerPredefinedUID{{{"ann", 5}, {"bob", 6}}}},
        {50, "4;1;extra", DiceRoll{4, 1}},
        {51, "0;1;2;extra", PawnMove{0, 1, 2}},
        {52, "1;2;3", PawnRemove{1, 2}},
        // Plain decimal numbers, leading zeros included.
        {50, "06;01", DiceRoll{6, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + ", '" + c.text + "'");
        const auto parsed = ParseRoomEvent(c.code, c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_TRUE(*parsed == c.event);
    }
}

TEST(RoomEventsTest, MalformedContentsAreRefused) {
    struct Case {
        std::uint8_t code;
        EventContent content;
    };
    // One line a kind of fault.
    // clang-format off
    const Case cases[] = {
        // No content, or the integer 0, where that is all the event carries.
        {171, std::int32_t{0}}, {171, ""s}, {173, "x"s}, {174, std::int32_t{1}},
        {179, std::int32_t{1}}, {179, "0"s}, {179, std::monostate{}},
        // A seat index as an integer of a seat.
        {172, "1"s}, {172, std::monostate{}}, {172, std::int32_t{-1}}, {172, std::int32_t{4}},
        // Too few fields, or not a text.
        {175, "hello"s}, {175, std::int32_t{5}}, {175, std::monostate{}},
        {176, "3"s}, {177, "ann;Ann"s}, {180, "0"s}, {181, "a;b;c;video"s}, {182, "a;b;c;audio"s},
        {184, "a;;c;startGame"s}, {183, "ann"s}, {50, "4"s}, {51, "0;1"s}, {52, "1"s},
        {50, std::int32_t{41}}, {51, std::monostate{}}, {178, std::int32_t{3}},
        // Numbers that do not parse.
        {176, "x;ann"s}, {176, ";ann"s}, {176, "3 ;ann"s}, {176, "99999999999;ann"s},
        {180, "x;a"s}, {180, "0x;a"s}, {180, ";a"s},
        {50, "x;1"s}, {50, "4 ;1"s}, {50, "4; 1"s}, {50, "99999999999;1"s}, {50, "+4;1"s},
        {51, "0;1;x"s}, {52, "1;x"s},
        {183, "ann;UUxAA"s}, {183, "ann;UUAA"s}, {183, "ann;UU99999999999AA"s}, {183, "ann;UU-1AA"s},
        {186, "ann;x"s}, {186, "ann"s}, {186, "ann;5,bob"s}, {186, "ann;-5"s},
        // Values outside what the event can name.
        {176, "-1;ann"s}, {180, "4;a"s}, {180, "-1;a"s},
        {50, "0;1"s}, {50, "7;1"s}, {50, "4;4"s}, {50, "4;-1"s},
        {51, "4;1;3"s}, {51, "-1;1;3"s}, {51, "0;4;3"s}, {51, "0;1;0"s}, {51, "0;1;7"s},
        {52, "4;0"s}, {52, "0;4"s}, {52, "-1;0"s},
        // The words of the call texts.
        {181, "a;b;c;phone;0"s}, {181, "a;b;c;video;2"s}, {181, "a;b;c;video;"s},
        {181, "a;;c;startGame;0"s}, {181, "a;;c;startGame;phone"s},
        {182, "a;b;c;startGame;video"s}, {182, "a;b;c;video;x"s},
        {184, "a;;c;stopCallingtext;video"s}, {184, "a;;c;startGame;0"s},
        // The wrapping of a video user id.
        {183, "ann;4765775"s}, {183, "ann;UU4765775"s}, {183, "ann;4765775AA"s}, {183, "ann;UU4765775BB"s},
        // An id that is empty or, where it is the whole text, holds ";".
        {178, ""s}, {185, ""s}, {185, "ann;bob"s}, {185, std::int32_t{1}}, {186, ""s},
        // Codes no device uses.
        {53, "1;1"s}, {170, std::monostate{}}, {187, "x"s}, {0, std::int32_t{0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_FALSE(ParseRoomEvent(c.code, c.content).has_value())
            << "code " << int(c.code) << ", " << Show(c.content);
    }
}

TEST(RoomEventsTest, TheLoadGeneratorsStampIsItsSendTimeInDecimal) {
    EXPECT_EQ(Format(LoadStamp{1735134000123456789}), "1735134000123456789");
    ASSERT_TRUE(ParseLoadStamp("1735134000123456789").has_value());
    EXPECT_EQ(ParseLoadStamp("1735134000123456789")->sentNs, 1735134000123456789);
    for (const char* bad : {"", "x", "12x", " 12", "99999999999999999999"})
        EXPECT_FALSE(ParseLoadStamp(bad).has_value()) << "'" << bad << "'";
    // A table refuses it: a turn hand-over names its seat by an integer.
    EXPECT_FALSE(
        ParseRoomEvent(Code(EnumPhoton::NextPlayerTurn), Format(LoadStamp{12})).has_value());
}

}  // namespace
}  // namespace tumbora::protocol

namespace tumbora::protocol {
namespace {

TEST(RoomEventsTest, ThePauseNoticeNamesItsStateAndPlayer) {
    EXPECT_EQ(Format(ProcessPauseGamePlay{true, "ABC"}), "true;ABC");
    EXPECT_EQ(Format(ProcessPauseGamePlay{false, "ABC"}), "false;ABC");
    const auto read = ParseProcessPauseGamePlay(std::string("true;ABC;later"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->pauseState);
    EXPECT_EQ(read->playerID, "ABC");
    for (const EventContent& bad :
         {EventContent{std::string("yes;ABC")}, EventContent{std::string("true;")},
          EventContent{std::string("true")}, EventContent{std::int32_t{1}},
          EventContent{std::monostate{}}})
        EXPECT_FALSE(ParseProcessPauseGamePlay(bad)) << Show(bad);
}

}  // namespace
}  // namespace tumbora::protocol
