// Seats: bots get a drawn record at once; humans get theirs from the back-end some frames later.
#include "game/PlayerObject.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "DeviceFixture.hpp"

namespace tumbora::game {
namespace {

class PlayerObjectTest : public testing::DeviceFixture {};

TEST_F(PlayerObjectTest, AnIdContainingBotMakesABotSeatWithADrawnRecordAndNoRequest) {
    for (const char* id : {"_BOT2", "_BOT0", "X_BOT", "ab_BOTcd", "_BOT"}) {
        PlayerObject seat("Grace", id, nullptr);
        EXPECT_TRUE(seat.isBot) << id;
        ASSERT_TRUE(seat.data.data.has_value()) << id;
        EXPECT_EQ(seat.data.data->size(), 5u) << id;
        EXPECT_GT(seat.data.GetCoins(), 0) << id;
        EXPECT_EQ(seat.data.GetPlayerName(), "Error") << id;  // a bot's name is the seat's
        EXPECT_EQ(seat.name, "Grace");
        EXPECT_EQ(seat.id, id);
    }
    EXPECT_TRUE(backend->gets.empty());
}

TEST_F(PlayerObjectTest, AHumanSeatIsEmptyUntilItsRecordArrives) {
    app.resources().RegisterSprite("Sprites/avatar4", 64, 64);
    const auto picture = app.resources().LoadSprite("Sprites/avatar4");
    // Ids that only look like bots are players.
    for (const char* id : {"4F2A9C01D3E5B768", "_bot1", "BOT2", "_B0T1"}) {
        backend->gets.clear();
        PlayerObject seat("Ann", id, picture);
        EXPECT_FALSE(seat.isBot) << id;
        EXPECT_EQ(seat.avatar, picture);
        ASSERT_EQ(backend->gets.size(), 1u) << id;
        EXPECT_EQ(backend->gets[0].playFabId, id);

        // Readers see the defaults meanwhile.
        EXPECT_FALSE(seat.data.data.has_value());
        EXPECT_EQ(seat.data.GetCoins(), 0);
        EXPECT_EQ(seat.data.GetAvatarIndex(), "0");

        backend->AnswerGet(0, {{"Coins", "7300"}, {"PlayerName", "Ann"}, {"LoggedType", "Guest"}});
        EXPECT_FALSE(seat.data.data.has_value());  // not inside the call
        Step();
        EXPECT_EQ(seat.data.GetCoins(), 7300) << id;
        EXPECT_EQ(seat.data.GetPlayerName(), "Ann");
    }
}

TEST_F(PlayerObjectTest, AFailedFetchIsLoggedAndAnswersForGoneSeatsAreDropped) {
    PlayerObject failing("Ann", "4F2A9C01D3E5B768", nullptr);
    backend->FailGet(0, {"AccountNotFound", "no such player"});
    Step();
    EXPECT_FALSE(failing.data.data.has_value());
    EXPECT_NE(Logged().find("4F2A9C01D3E5B768"), std::string::npos) << Logged();
    EXPECT_NE(Logged().find("no such player"), std::string::npos) << Logged();

    // The table was left before the answer came: the answer writes nothing where the seat was
    // (its memory is kept, filled with a pattern, to see that).
    alignas(PlayerObject) unsigned char storage[sizeof(PlayerObject)];
    auto* gone = new (storage) PlayerObject("Bo", "0123456789ABCDEF", nullptr);
    ASSERT_EQ(backend->gets.size(), 2u);
    gone->~PlayerObject();
    std::memset(storage, 0xA5, sizeof storage);
    backend->AnswerGet(1, {{"Coins", "1"}});
    Step();
    EXPECT_EQ(std::count(std::begin(storage), std::end(storage), 0xA5),
              std::ptrdiff_t(sizeof storage));

    // A device without a back-end says so instead of failing.
    app.SetService<services::BackendClient>(nullptr);
    PlayerObject offline("Cy", "00000000000000AA", nullptr);
    EXPECT_FALSE(offline.data.data.has_value());
    EXPECT_NE(Logged().find("00000000000000AA not requested"), std::string::npos) << Logged();
}

}  // namespace
}  // namespace tumbora::game
