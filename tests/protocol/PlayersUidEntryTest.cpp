// The players' video user id entries ("<player>;UU<uid>AA", event 183, kept by the table as they
// arrive): what is written reads back, and an entry that holds no id gives none.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/protocol/RoomEvents.hpp"

namespace tumbora::protocol {
namespace {

TEST(PlayersUidEntryTest, AnEntryGivesBackItsPlayerAndVideoUserId) {
    for (const std::uint32_t uid : {1u, 5435355u, 4294967295u}) {
        const std::string entry = Format(SendAgoraUids{"A1B2C3", uid});
        EXPECT_EQ(entry, "A1B2C3;UU" + std::to_string(uid) + "AA");
        const auto parsed = ParseSendAgoraUids(std::string_view(entry));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->playerId, "A1B2C3");
        EXPECT_EQ(parsed->uid, uid);
    }
    // Fields after the id are not part of it.
    const auto later = ParseSendAgoraUids(std::string_view("A1;UU77AA;later"));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->playerId, "A1");
    EXPECT_EQ(later->uid, 77u);
}

TEST(PlayersUidEntryTest, AnEntryWithoutAnIdGivesNone) {
    for (const char* entry : {
             "A1",                  // no id field
             "A1;",                 // an empty one
             "A1;77",               // not wrapped
             "A1;XX77AA",           // wrapped in something else
             "A1;UUAA",             // no digits
             "A1;UU7x7AA",          // not a number
             "A1;UU99999999999AA",  // past 32 bits
         }) {
        const auto parsed = ParseSendAgoraUids(std::string_view(entry));
        EXPECT_TRUE(!parsed || parsed->uid == 0) << entry;
    }
}

}  // namespace
}  // namespace tumbora::protocol
