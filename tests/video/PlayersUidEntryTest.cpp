// The players' video user id entries ("<player>;UU<uid>AA", event 183): what is written reads
// back, and an entry that holds no id reads as none.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "video/AgoraInterface.hpp"

namespace tumbora::video {
namespace {

TEST(PlayersUidEntryTest, AnEntryGivesBackItsPlayerAndVideoUserId) {
    for (const std::uint32_t uid : {1u, 5435355u, 4294967295u}) {
        const std::string entry = PlayersUidEntry("A1B2C3", uid);
        EXPECT_EQ(entry, "A1B2C3;UU" + std::to_string(uid) + "AA");
        EXPECT_EQ(PlayerOfPlayersUidEntry(entry), "A1B2C3");
        EXPECT_EQ(UidOfPlayersUidEntry(entry), uid);
    }
    // Fields after the id are not part of it.
    EXPECT_EQ(UidOfPlayersUidEntry("A1;UU77AA;later"), 77u);
    EXPECT_EQ(PlayerOfPlayersUidEntry("A1;UU77AA;later"), "A1");
}

TEST(PlayersUidEntryTest, AnEntryWithoutAnIdReadsAsNone) {
    const struct {
        const char* entry;
        const char* player;
        std::uint32_t uid;
    } cases[] = {
        {"A1", "A1", 0},                  // no id field
        {"A1;", "A1", 0},                 // an empty one
        {"A1;77", "A1", 0},               // not wrapped
        {"A1;XX77AA", "A1", 0},           // wrapped in something else
        {"A1;UUAA", "A1", 0},             // no digits
        {"A1;UU7x7AA", "A1", 0},          // not a number
        {"A1;UU99999999999AA", "A1", 0},  // past 32 bits
        {";UU5AA;", "", 5},               // no player: the id is still read
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlayerOfPlayersUidEntry(c.entry), c.player) << c.entry;
        EXPECT_EQ(UidOfPlayersUidEntry(c.entry), c.uid) << c.entry;
    }
}

}  // namespace
}  // namespace tumbora::video
