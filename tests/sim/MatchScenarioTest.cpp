// Matchmaking, room membership and the start of the game as the persistent manager runs them:
// whole devices that sign in as guests, reach the lobby, meet by match key or room code, seat
// bots on the master's timers and load the game scene, on the world's virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/GameManager.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/protocol/BackendJson.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "scenes/GameScene.hpp"
#include "sim/World.hpp"
#include "table/GameGUIController.hpp"

namespace tumbora::sim::testing {
namespace {

using game::GameManager;
using game::MyGameMode;
using game::MyGameType;
using net::PlayFabManager;
using protocol::Code;
using protocol::EnumPhoton;

// The defaults describe a two-player Classic table with a stake of 500. SignIn copies the three
// values into the device's GameManager before login, because matchmaking reads them from there.
struct TableChoice {
    MyGameType type = MyGameType::TwoPlayer;
    MyGameMode mode = MyGameMode::Classic;
    int stake = 500;
};

// The time is the world's virtual clock at delivery, so times taken on different phones can be
// subtracted from one another.
struct Received {
    double time;
    services::EventData event;
};

// One device with its persistent manager, signed in as a guest.
struct Phone {
    Device* device = nullptr;
    // Borrowed from the scene object that carries the component. After a session reset the
    // GameManager's playfabManager reads empty, so a test should not go through this pointer, or
    // through id(), from then on.
    PlayFabManager* manager = nullptr;
    bool menuOpen = false;
    // Empty until the manager reports the end of its session, so has_value() tells whether the
    // session ended and the value tells why.
    std::optional<services::DisconnectCause> sessionEnd;
    // Set by Match alone. A phone that came in through JoinByCode leaves it empty, so it must not
    // be dereferenced there.
    std::optional<double> joinedAt;
    std::vector<Received> events;

    engine::Application& app() { return device->app(); }
    clients::RoomServiceClient& rooms() { return device->rooms(); }
    // Instance() is resolved for the application in scope, which is how several phones in one
    // process each have a GameManager of their own. The scope ends on return; the reference stays
    // in use after it.
    GameManager& gm() {
        engine::Application::Scope scope(app());
        return GameManager::Instance();
    }
    bool ready() const { return menuOpen; }
    bool inGame() { return app().activeScene() == scenes::kGameSceneName; }
    std::string id() const { return manager->PlayFabId; }
    // Gives an empty string outside a room. Two phones that are both roomless would therefore
    // compare equal, so names mean something only once the phones are seated.
    std::string roomName() {
        const auto* room = rooms().CurrentRoom();
        return room ? room->Name : std::string();
    }
    // Events are appended as they arrive, so the first match is the earliest. The pointer goes
    // into the vector and the next delivery may move the elements: read it at once and do not keep
    // it while the world runs.
    const Received* First(std::uint8_t code) const {
        for (const auto& e : events)
            if (e.event.Code == code) return &e;
        return nullptr;
    }
    // Counts deliveries to this phone, including events it raised itself with the receiver group
    // All.
    int Count(std::uint8_t code) const {
        return int(std::count_if(events.begin(), events.end(),
                                 [code](const Received& e) { return e.event.Code == code; }));
    }
};

class MatchScenarioTest : public ::testing::Test {
  public:
    explicit MatchScenarioTest(WorldOptions options = {}) : world(std::move(options)) {}
    World world;
    // Held by pointer so that a Phone keeps its address when the vector grows: the manager's
    // callbacks and the event listener capture the raw pointer.
    std::vector<std::unique_ptr<Phone>> phones;

    // Builds a device, fills in its table choice, hooks the manager's callbacks, logs in and runs
    // the world for up to 10 virtual seconds until the menu opens. The callbacks are set before
    // Login so that no step of the sign-in can pass unseen. A sign-in that never finishes is
    // recorded as a failure, yet the phone is still returned.
    Phone& SignIn(const std::string& name, TableChoice choice = {}) {
        auto phone = std::make_unique<Phone>();
        Phone* p = phone.get();
        p->device = &world.AddDevice(name);
        engine::Application& app = p->app();
        {
            // Singletons and new objects belong to the application in scope. The block closes it
            // before the world is run below.
            engine::Application::Scope scope(app);
            scenes::RegisterGameSceneResources(app.resources());
            scenes::RegisterGameScene(app);
            scenes::CreateStaticGameVariables(app);
            auto& gm = GameManager::Instance();
            gm.type = choice.type;
            gm.mode = choice.mode;
            gm.payoutCoins = choice.stake;
            // Only TwoPlayer gives 2. FourPlayer and Private both give 4, which is why a private
            // room with two members does not start.
            gm.requiredPlayers = choice.type == MyGameType::TwoPlayer ? 2 : 4;
            auto& object = app.CreateObject("PlayFabManager");
            p->manager = &object.AddComponent<PlayFabManager>();
            // Links the two stages of the sign-in: loaded player data opens the menu scene, and
            // the menu then sets the flag that ready() reports.
            p->manager->playerDataLoaded = [p] { p->manager->loadSceneMenu(); };
            p->manager->menuOpened = [p] { p->menuOpen = true; };
            p->manager->sessionEnded = [p](services::DisconnectCause cause) {
                p->sessionEnd = cause;
            };
            p->manager->Login();
        }
        // Records each event with the clock of the moment it is delivered; the interval checks in
        // the tests rest on these times.
        p->rooms().AddEventListener([this, p](const services::EventData& e) {
            p->events.push_back({world.Now(), e});
        });
        phones.push_back(std::move(phone));
        EXPECT_TRUE(world.RunUntil([p] { return p->ready(); }, 10))
            << name << " never reached the lobby";
        return *p;
    }

    // Starts the table choice's matchmaking and waits until the device is in a room.
    void Match(Phone& p) {
        {
            // The scope covers just the request. The answer arrives while the world runs, after
            // the scope has closed.
            engine::Application::Scope scope(p.app());
            if (GameManager::Instance().type == MyGameType::Private)
                p.manager->CreatePrivateRoom();
            else
                p.manager->JoinRoomAndStartGame();
        }
        ASSERT_TRUE(world.RunUntil([&] { return p.rooms().InRoom(); }, 5))
            << p.device->name() << " found no room";
        // Read after RunUntil returns, so it can trail the real join slightly; the timing checks
        // allow for that with a tolerance.
        p.joinedAt = world.Now();
    }

    // As the code dialog does: the first call asks the service for the room, the call after its
    // answer acts on it.
    PlayFabManager::CodeJoin TryCode(Phone& p, const std::string& code) {
        {
            engine::Application::Scope scope(p.app());
            // NoSuchRoom is also what the first call returns while the answer is outstanding, so
            // the result alone does not tell "not asked yet" from "no such room". The
            // codeLookup.answered flag does.
            EXPECT_EQ(p.manager->JoinRoomByCode(code), PlayFabManager::CodeJoin::NoSuchRoom)
                << "answered before asking";
        }
        EXPECT_TRUE(world.RunUntil([&] { return p.manager->codeLookup.answered; }, 5))
            << "no answer for " << code;
        engine::Application::Scope scope(p.app());
        // This call consumes the stored answer. Sent means that the join request is on its way,
        // not that the phone is already in the room.
        return p.manager->JoinRoomByCode(code);
    }

    // Returns false both when the code is refused and when the join does not complete within 5 s.
    // It does not set joinedAt.
    bool JoinByCode(Phone& p, const std::string& code) {
        if (TryCode(p, code) != PlayFabManager::CodeJoin::Sent) return false;
        return world.RunUntil([&] { return p.rooms().InRoom(); }, 5);
    }

    // Looks in the phone's own copy of the lobby list, which shows what that player could see
    // rather than what rooms the service holds.
    static bool Listed(const Phone& p, const std::string& name) {
        return std::any_of(p.manager->globalMainRoomList.begin(),
                           p.manager->globalMainRoomList.end(),
                           [&](const services::RoomInfo& r) { return r.Name == name; });
    }

    // The group All includes the sender, so the raising phone gets its own event back and handles
    // it like the others. The ready-count test depends on this.
    void Raise(Phone& p, std::uint8_t code, services::EventContent content = {}) {
        services::RaiseEventOptions all;
        all.Receivers = services::ReceiverGroup::All;
        p.rooms().RaiseEvent(code, content, all, {});
    }
};

constexpr double kFrame = 1.0 / 60;
// One frame either side, plus the link's latency for what another device sent.
constexpr double kSlack = 3 * kFrame + 0.05;

// Follows the plain public path: b finds a's table, which fills it, the creator's start event
// reaches both and each loads the scene.
TEST_F(MatchScenarioTest, TwoDevicesWithTheSameKeyMeetAndBothLoadTheGameScene) {
    Phone& a = SignIn("a");
    Phone& b = SignIn("b");
    Match(a);
    world.RunFor(0.5);
    Match(b);
    EXPECT_EQ(a.roomName(), b.roomName());
    ASSERT_TRUE(world.RunUntil([&] { return a.inGame() && b.inGame(); }, 10));

    // Each sees the other in its first slot; no bot was seated: the table filled in time.
    EXPECT_EQ(a.gm().opponentsIDs[0], b.id());
    EXPECT_EQ(b.gm().opponentsIDs[0], a.id());
    EXPECT_FALSE(a.First(Code(EnumPhoton::StartWithBots)));
    EXPECT_NE(a.gm().opponentsNames[0], "");
    EXPECT_TRUE(a.gm().opponentsAvatars[0]) << "the record's avatar index picks a built-in one";
    // The start came from the creator, 3 s after the table filled; both took it.
    ASSERT_TRUE(a.First(Code(EnumPhoton::StartGame)));
    ASSERT_TRUE(b.First(Code(EnumPhoton::StartGame)));
    // Actor numbers belong to the room, so this ties the event to a, the creator, although both
    // phones received it.
    EXPECT_EQ(a.First(Code(EnumPhoton::StartGame))->event.Sender,
              a.rooms().LocalPlayer().ActorNumber);
    // Measured from b's arrival, since that is what filled the two-player table; a had been
    // waiting longer.
    EXPECT_NEAR(a.First(Code(EnumPhoton::StartGame))->time - *b.joinedAt, 3.0, 0.5);
    // Both read the room's first seat and bot script.
    EXPECT_EQ(a.gm().firstPlayerInGame, b.gm().firstPlayerInGame);
    // Bots must play alike on both devices, so the dice script has to be identical and not rolled
    // on each device.
    EXPECT_EQ(a.gm().botDiceValues, b.gm().botDiceValues);
    EXPECT_EQ(a.gm().botDiceValues.size(), 100u);
    EXPECT_TRUE(a.gm().gameSceneStarted);
    EXPECT_TRUE(
        world.RunUntil([&] { return a.gm().gameGUIController && b.gm().gameGUIController; }, 2));
    // The room no longer takes anyone.
    EXPECT_FALSE(a.rooms().CurrentRoom()->IsOpen);
    EXPECT_FALSE(a.rooms().CurrentRoom()->IsVisible);
}

// A busy server that turns away the first reads of the opponents' records does not hold the
// table: each seat's record is asked again, after the logins' pauses, until it comes.
TEST_F(MatchScenarioTest, OpponentRecordsTurnedAwayByABusyServerAreAskedAgain) {
    Phone& a = SignIn("a");
    Phone& b = SignIn("b");
    // One budget of six refusals shared by both phones. The handler captures it by reference, so
    // it must outlive the calls made while the world runs.
    int turnedAway = 0;
    // Installed after both sign-ins, so the logins are not refused. Returning nullopt leaves the
    // request to the ordinary backend, which is how reads succeed once six have been turned away.
    world.AnswerBackend([&](const transport::Request& r) -> std::optional<transport::Response> {
        // A read counts when it goes to GetUserData and its body names either player's id.
        const bool opponentRead =
            r.path.find("/Client/GetUserData") != std::string::npos &&
            (r.body.find(a.id()) != std::string::npos || r.body.find(b.id()) != std::string::npos);
        if (!opponentRead || turnedAway >= 6) return std::nullopt;
        ++turnedAway;
        return transport::Response{
            503,
            protocol::EncodeBackendResponse(protocol::BackendResult<protocol::Empty>(
                protocol::MakeBackendError(protocol::BackendErrorCode::TooManyRequests,
                                           "busy: the server's workers are all taken", 200))),
            {}};
    });
    Match(a);
    world.RunFor(0.5);
    Match(b);
    // Allows 30 s where the undisturbed match allows 10, to make room for the pauses between
    // retries.
    ASSERT_TRUE(world.RunUntil([&] { return a.inGame() && b.inGame(); }, 30));
    // Shows that all six refusals were used up, so the names checked below were loaded in spite of
    // them.
    EXPECT_EQ(turnedAway, 6);
    EXPECT_EQ(a.gm().opponentsIDs[0], b.id());
    EXPECT_NE(a.gm().opponentsNames[0], "");
    EXPECT_NE(b.gm().opponentsNames[0], "");
}

// The timeline from the join: at 2 s the room closes, at 5 s StartWithBots goes out, the bot takes
// its seat within the next 0.9 s, and StartGame follows 3 s after that seating.
TEST_F(MatchScenarioTest, ACreatorAloneGetsABotOnTheTimerAndTheGameStartsThreeSecondsLater) {
    Phone& a = SignIn("alone");
    Match(a);
    const double t0 = *a.joinedAt;
    EXPECT_TRUE(a.gm().roomOwner);

    // The two probes at 1.9 s and 2.1 s bracket the timer: the room must still be open at the
    // first and closed at the second.
    world.RunUntil([&] { return world.Now() >= t0 + 1.9; }, 3);
    EXPECT_TRUE(a.rooms().CurrentRoom()->IsOpen) << "the bot timer is 2 s";
    world.RunUntil([&] { return world.Now() >= t0 + 2.1; }, 3);
    EXPECT_FALSE(a.rooms().CurrentRoom()->IsOpen) << "the bot timer closes the room";

    ASSERT_TRUE(
        world.RunUntil([&] { return a.First(Code(EnumPhoton::StartWithBots)) != nullptr; }, 5));
    // The 2 s bot timer plus a further 3 s gives 5 s, within 0.1 s.
    EXPECT_NEAR(a.First(Code(EnumPhoton::StartWithBots))->time - t0, 5.0, kSlack);
    double seated = 0;
    ASSERT_TRUE(world.RunUntil([&] { return !a.gm().opponentsIDs[0].empty(); }, 2));
    seated = world.Now();
    EXPECT_EQ(a.gm().opponentsIDs[0], "_BOT0");
    EXPECT_NE(a.gm().opponentsNames[0], "");
    EXPECT_TRUE(a.gm().opponentsAvatars[0]) << "a built-in avatar";
    // With the tolerance the seating may fall between 4.9 s and 6.0 s after the join: it follows
    // the event after a delay of up to 0.9 s.
    EXPECT_GE(seated - t0, 5.0 - kSlack);
    EXPECT_LE(seated - t0, 5.9 + kSlack);
    EXPECT_TRUE(a.gm().isBotsLoaded);

    ASSERT_TRUE(world.RunUntil([&] { return a.First(Code(EnumPhoton::StartGame)) != nullptr; }, 5));
    // Counted from the seating and not from the StartWithBots event, so a late bot moves the start
    // back by the same amount.
    EXPECT_NEAR(a.First(Code(EnumPhoton::StartGame))->time - seated, 3.0, kSlack);
    EXPECT_TRUE(world.RunUntil([&] { return a.inGame(); }, 1));
    EXPECT_EQ(a.Count(Code(EnumPhoton::StartWithBots)), 1);
}

TEST_F(MatchScenarioTest, AFourPlayerTableWithTwoHumansGetsBotsInTheFreeSlotsOfEachDevice) {
    const TableChoice four{MyGameType::FourPlayer, MyGameMode::Quick, 2000};
    Phone& a = SignIn("a", four);
    Phone& b = SignIn("b", four);
    Match(a);
    // Stays below the 2 s bot timer, so b arrives while the creator's first timer is still
    // running.
    world.RunFor(1.5);
    EXPECT_FALSE(a.First(Code(EnumPhoton::StartWithBots)));
    Match(b);
    ASSERT_EQ(a.roomName(), b.roomName());
    // The arrival cancelled the creator's timer and re-armed it: no bots 2 s after joining.
    ASSERT_TRUE(
        world.RunUntil([&] { return a.First(Code(EnumPhoton::StartWithBots)) != nullptr; }, 10));
    // An uninterrupted timer would send the event at about 5 s. Restarted by b's arrival at about
    // 1.5 s, it comes at about 6.5 s, so a bound of 6 s tells the two apart.
    EXPECT_GT(a.First(Code(EnumPhoton::StartWithBots))->time - *a.joinedAt, 5.0 + 1.0);
    ASSERT_TRUE(world.RunUntil([&] { return a.inGame() && b.inGame(); }, 10));
    // A bot's name carries the index of its slot. The human holds slot 0, so the bots start at
    // _BOT1, and each device lists the other human but not itself.
    EXPECT_EQ(a.gm().opponentsIDs, (std::vector<std::string>{b.id(), "_BOT1", "_BOT2"}));
    EXPECT_EQ(b.gm().opponentsIDs, (std::vector<std::string>{a.id(), "_BOT1", "_BOT2"}));
    // The other device seated its bots at once when 173 came, not 3 s later.
    EXPECT_EQ(b.Count(Code(EnumPhoton::StartWithBots)), 1);
    // What matchmaking left is what the tables seat: the same four seats in the same order.
    auto seats = [](Phone& p) {
        std::vector<std::string> ids;
        for (const auto& seat : p.gm().playerObjects)
            ids.push_back(seat->id);
        return ids;
    };
    // The seats are built with the table in the game scene, some time after inGame() turns true,
    // so their number has to be awaited before the order is compared.
    ASSERT_TRUE(world.RunUntil([&] { return seats(a).size() == 4 && seats(b).size() == 4; }, 3));
    EXPECT_EQ(seats(a), seats(b));
    EXPECT_EQ(a.gm().firstPlayerInGame, b.gm().firstPlayerInGame);
}

// The creator leaves a public table before its bot timer fires: the member left becomes the
// room's master, arms its own timer, seats bots and starts, instead of waiting for ever.
TEST_F(MatchScenarioTest, AMasterWhoLeavesBeforeTheStartHandsTheTimersToTheNewMaster) {
    const TableChoice four{MyGameType::FourPlayer, MyGameMode::Classic, 500};
    Phone& a = SignIn("a", four);
    Phone& b = SignIn("b", four);
    Match(a);
    world.RunFor(0.5);
    Match(b);
    ASSERT_EQ(a.roomName(), b.roomName());
    // Waits until both devices have taken in b's arrival. Otherwise a could leave before the
    // tables are set up and the handover would not be tested.
    ASSERT_TRUE(world.RunUntil(
        [&] { return b.gm().opponentsIDs[0] == a.id() && a.gm().currentPlayersCount == 2; }, 2));
    ASSERT_TRUE(a.rooms().LeaveRoom(false));
    ASSERT_TRUE(world.RunUntil([&] { return b.rooms().IsMasterClient(); }, 2));
    // The new master's timers count from the switch, not from the join, so this is the base for
    // the 5 s check.
    const double switched = world.Now();

    ASSERT_TRUE(
        world.RunUntil([&] { return b.First(Code(EnumPhoton::StartWithBots)) != nullptr; }, 10))
        << "the new master never seated bots";
    EXPECT_EQ(b.First(Code(EnumPhoton::StartWithBots))->event.Sender,
              b.rooms().LocalPlayer().ActorNumber);
    EXPECT_NEAR(b.First(Code(EnumPhoton::StartWithBots))->time - switched, 5.0, 0.5)
        << "2 s bot timer, then 3 s";
    ASSERT_TRUE(world.RunUntil([&] { return b.inGame(); }, 10));
    // Slot 0 held a's id before; _BOT0 there shows that the departure freed the slot and that the
    // bots filled it again.
    EXPECT_EQ(b.gm().opponentsIDs, (std::vector<std::string>{"_BOT0", "_BOT1", "_BOT2"}));
}

// Each pair differs in one part of the match key, so a meeting would show that this part is
// ignored.
TEST_F(MatchScenarioTest, DifferentKeysNeverMeet) {
    const struct {
        const char* what;
        TableChoice first, second;
    } cases[] = {
        {"stakes",
         {MyGameType::TwoPlayer, MyGameMode::Classic, 500},
         {MyGameType::TwoPlayer, MyGameMode::Classic, 2000}},
        {"table sizes",
         {MyGameType::TwoPlayer, MyGameMode::Classic, 500},
         {MyGameType::FourPlayer, MyGameMode::Classic, 500}},
        {"modes",
         {MyGameType::TwoPlayer, MyGameMode::Classic, 500},
         {MyGameType::TwoPlayer, MyGameMode::Master, 500}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first choice is the same in all the cases. The previous case ran until both games
        // had begun, which closes their rooms, so this phone does not end up in an older table.
        Phone& a = SignIn("a" + std::to_string(n), c.first);
        Phone& b = SignIn("b" + std::to_string(n++), c.second);
        Match(a);
        world.RunFor(0.5);
        Match(b);
        EXPECT_NE(a.roomName(), b.roomName());
        EXPECT_EQ(a.rooms().CurrentRoom()->PlayerCount(), 1);
        EXPECT_EQ(b.rooms().CurrentRoom()->PlayerCount(), 1);
        // Each gets its own bots instead.
        EXPECT_TRUE(world.RunUntil([&] { return a.inGame() && b.inGame(); }, 15));
        EXPECT_EQ(a.gm().opponentsIDs[0], "_BOT0");
    }
    {
        engine::Application::Scope scope(phones.front()->app());
        GameManager::Instance().mode = MyGameMode::Quick;
        GameManager::Instance().type = MyGameType::FourPlayer;
        GameManager::Instance().payoutCoins = 250000;
        // The key joins mode, table type and stake in that order without separators. MatchKey
        // takes them from the GameManager in scope.
        EXPECT_EQ(PlayFabManager::MatchKey(), "QuickFourPlayer250000");
    }
}

// The service takes one room only: a public seeker whose table cannot be created looks again
// at a steady pace and never lands in a private room; it gets its table once there is room.
class CrowdedServiceTest : public MatchScenarioTest {
  public:
    // Static because it is called to build the base class's argument, before this object's own
    // part exists.
    static WorldOptions OneRoom() {
        WorldOptions o;
        o.rooms.maxRooms = 1;
        return o;
    }
    CrowdedServiceTest() : MatchScenarioTest(OneRoom()) {}
};

// Counts the failed creations reported to the client, which is how the test sees the pace of the
// retries.
struct CreateFailures final : services::RoomCallbacks {
    int count = 0;
    void OnCreateRoomFailed(int, const std::string&) override { ++count; }
};

TEST_F(CrowdedServiceTest, APublicSeekerWhoseTableCannotBeCreatedLooksAgain) {
    Phone& a = SignIn("a");
    Match(a);
    // A four-player choice, so b's key does not match a's table: b can neither join that room nor
    // create another while it holds the one place.
    Phone& b = SignIn("b", {MyGameType::FourPlayer, MyGameMode::Classic, 500});
    CreateFailures failures;
    b.rooms().AddCallbackTarget(&failures);
    {
        engine::Application::Scope scope(b.app());
        // Called directly and not through Match, which would fail the test for not finding a room
        // within 5 s.
        b.manager->JoinRoomAndStartGame();
    }
    world.RunFor(5);
    EXPECT_FALSE(b.rooms().InRoom());
    // The type must survive the failed attempts, because the later table is still created from it.
    EXPECT_EQ(b.gm().type, MyGameType::FourPlayer);
    EXPECT_GE(failures.count, 3) << "it keeps looking";
    EXPECT_LE(failures.count, 6) << "about once a second, not as fast as the link allows";
    // The one room ends: a leaves, and the empty room's time-to-live runs out.
    a.rooms().LeaveRoom(false);
    ASSERT_TRUE(world.RunUntil([&] { return b.rooms().InRoom(); }, 90));
    const auto& props = b.rooms().CurrentRoom()->CustomProperties;
    // The room property "m" holds the match key. Finding the original key there shows that the
    // waiting did not change what b looks for.
    ASSERT_TRUE(props.count("m"));
    EXPECT_EQ(std::get<std::string>(props.at("m")), "ClassicFourPlayer500");
    // The target was registered by address and is a local variable, so it is taken out before it
    // goes out of scope.
    b.rooms().RemoveCallbackTarget(&failures);
}

TEST_F(MatchScenarioTest, APrivateRoomIsJoinedByItsCodeAndStartsByItselfOnlyWhenFull) {
    const TableChoice club{MyGameType::Private, MyGameMode::Classic, 500};
    Phone& host = SignIn("host", club);
    Match(host);
    // For a private room the service's room name is itself the code that players type in.
    const std::string code = host.roomName();
    ASSERT_EQ(code.size(), 4u);
    EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }));
    EXPECT_EQ(host.gm().privateRoomID, code);

    Phone& guest = SignIn("guest", club);
    ASSERT_TRUE(JoinByCode(guest, code));
    EXPECT_EQ(guest.roomName(), code);
    EXPECT_EQ(guest.gm().payoutCoins, 500) << "the stake is the room's";
    ASSERT_TRUE(world.RunUntil(
        [&] {
            return host.gm().opponentsIDs[0] == guest.id() && host.gm().currentPlayersCount == 2;
        },
        3));
    EXPECT_EQ(guest.gm().opponentsIDs[0], host.id());

    // Two of four: no bots, no start, whatever the wait.
    world.RunFor(12);
    EXPECT_FALSE(host.inGame());
    EXPECT_EQ(host.Count(Code(EnumPhoton::StartWithBots)), 0);
    EXPECT_EQ(host.gm().opponentsIDs[1], "");

    // A code that is no room's finds nothing, and the private room is in no lobby list.
    Phone& lost = SignIn("lost", club);
    // Picks a code that is certain to differ from the real one: if the room happens to be 9999, it
    // tries 9998.
    EXPECT_EQ(TryCode(lost, code == "9999" ? "9998" : "9999"),
              PlayFabManager::CodeJoin::NoSuchRoom);
    EXPECT_FALSE(lost.manager->codeLookup.answered) << "the answer is used once";
    EXPECT_FALSE(Listed(lost, code));
    Phone& third = SignIn("third", club);
    ASSERT_TRUE(JoinByCode(third, code));
    // The phone whose first code failed now joins as the fourth member, so a wrong code does not
    // spoil a later attempt, and this arrival fills the table.
    ASSERT_TRUE(JoinByCode(lost, code));
    ASSERT_TRUE(world.RunUntil(
        [&] { return host.inGame() && guest.inGame() && third.inGame() && lost.inGame(); }, 10));
    // A full private table is started by BeginPrivateGame; StartGame, the public tables' event,
    // must not appear.
    EXPECT_GE(host.Count(Code(EnumPhoton::BeginPrivateGame)), 1);
    EXPECT_EQ(host.Count(Code(EnumPhoton::StartGame)), 0);
    EXPECT_EQ(third.gm().opponentsIDs[0], host.id());
}

TEST_F(MatchScenarioTest, ACodeJoinNeedsTheCoinsOfTheRoomsStake) {
    Phone& rich = SignIn("rich", {MyGameType::Private, MyGameMode::Classic, 1000000});
    Match(rich);
    Phone& table = SignIn("table", {MyGameType::FourPlayer, MyGameMode::Classic, 500});
    Match(table);
    Phone& guest = SignIn("guest", {MyGameType::Private, MyGameMode::Classic, 500});
    // A refusal still has effects: payoutCoins takes the stake of the room asked for, or the
    // largest 32-bit value when the name carries none, and JoinedByID is set.
    const struct {
        std::string code;
        PlayFabManager::CodeJoin result;
        int stake;
    } cases[] = {
        {rich.roomName(), PlayFabManager::CodeJoin::NotEnoughCoins, 1000000},
        // A random table's name carries no stake: none could be covered.
        {table.roomName(), PlayFabManager::CodeJoin::NotEnoughCoins,
         std::numeric_limits<std::int32_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(TryCode(guest, c.code), c.result);
        engine::Application::Scope scope(guest.app());
        EXPECT_EQ(GameManager::Instance().payoutCoins, c.stake);
        EXPECT_TRUE(GameManager::Instance().JoinedByID);
    }
    // Gives a wrongly sent join time to complete; without the wait the check below could pass too
    // early.
    world.RunFor(1);
    EXPECT_FALSE(guest.rooms().InRoom()) << "no join request was sent";
}

// All three start events are delivered to both phones, and each must discard them by looking at
// the sender. The room stays as it was until the master's timer acts.
TEST_F(MatchScenarioTest, StartEventsOfAMemberWhoIsNotTheMasterAreIgnored) {
    const TableChoice four{MyGameType::FourPlayer, MyGameMode::Classic, 500};
    Phone& a = SignIn("a", four);
    Phone& b = SignIn("b", four);
    Match(a);
    Match(b);
    ASSERT_EQ(a.roomName(), b.roomName());
    ASSERT_FALSE(b.rooms().IsMasterClient());
    world.RunFor(0.3);
    for (std::uint8_t code : {Code(EnumPhoton::StartGame), Code(EnumPhoton::BeginPrivateGame),
                              Code(EnumPhoton::StartWithBots)})
        Raise(b, code);
    // Only about 0.8 s have passed since b joined, less than the 2 s bot timer, so a bot or a
    // loaded scene here could come only from b's events.
    world.RunFor(0.5);
    EXPECT_EQ(a.Count(Code(EnumPhoton::StartGame)), 1) << "the event arrived";
    EXPECT_FALSE(a.inGame());
    EXPECT_FALSE(b.inGame());
    // Slot 0 is taken by the other human, so slot 1 is the first that a bot could fill.
    EXPECT_EQ(a.gm().opponentsIDs[1], "") << "no bots before the master's timer";
    EXPECT_EQ(b.gm().opponentsIDs[1], "");
    // The master's own start still goes through.
    ASSERT_TRUE(world.RunUntil([&] { return a.inGame() && b.inGame(); }, 15));
}

TEST_F(MatchScenarioTest, EachMembersReadyReportCountsOnce) {
    Phone& a = SignIn("a");
    Phone& b = SignIn("b");
    Match(a);
    Match(b);
    world.RunFor(1);
    // The checks compare with this baseline. The waits add up to about 2.5 s after b's join, short
    // of the 3 s start, so loading the game does not disturb the count.
    const int before = a.gm().readyPlayersCount;
    // A report that is not the integer 0 is no report, and does not use up the member's one.
    for (services::EventContent bad :
         {services::EventContent(std::int32_t{1}), services::EventContent(std::string("0")),
          services::EventContent()})
        Raise(b, Code(EnumPhoton::ReadyToPlay), bad);
    world.RunFor(0.5);
    EXPECT_EQ(a.gm().readyPlayersCount, before);
    // Three identical reports from one member must raise the count by one, not by three.
    for (int i = 0; i < 3; ++i)
        Raise(b, Code(EnumPhoton::ReadyToPlay), std::int32_t{0});
    world.RunFor(0.5);
    EXPECT_EQ(a.gm().readyPlayersCount, before + 1);
    // The reporter counts itself as well, since Raise also delivers to the sender.
    EXPECT_EQ(b.gm().readyPlayersCount, before + 1);
    // A report from a different member does count, which shows that the limit applies per member
    // and not to the room as a whole.
    Raise(a, Code(EnumPhoton::ReadyToPlay), std::int32_t{0});
    world.RunFor(0.5);
    EXPECT_EQ(b.gm().readyPlayersCount, before + 2);
}

TEST_F(MatchScenarioTest, ADeviceCutOffReportsTheCauseAndItsSessionIsReset) {
    Phone& a = SignIn("a");
    Phone& b = SignIn("b");
    Match(a);
    Match(b);
    ASSERT_TRUE(world.RunUntil(
        [&] { return !a.gm().opponentsIDs[0].empty() && !b.gm().opponentsIDs[0].empty(); }, 3));
    world.CutOff(*b.device);
    // The cut is silent, so the client learns of it by its own timeout; hence the long wait and
    // the cause ClientTimeout.
    ASSERT_TRUE(world.RunUntil([&] { return b.sessionEnd.has_value(); }, 30));
    EXPECT_EQ(*b.sessionEnd, services::DisconnectCause::ClientTimeout);
    // sessionEnd is set inside the callback. One more step is run before the reset state is read.
    world.Step();
    EXPECT_FALSE(b.gm().playfabManager) << "the session's manager is gone";
    // Reset leaves three empty slots rather than an empty list, so code that indexes slots 0 to 2
    // still works.
    EXPECT_EQ(b.gm().opponentsIDs, std::vector<std::string>(3));
    EXPECT_EQ(b.gm().currentPlayersCount, 0);
    EXPECT_FALSE(b.gm().gameSceneStarted);
    EXPECT_FALSE(b.gm().roomOwner);
    EXPECT_FALSE(b.inGame());
    // The one left behind sees the departure.
    EXPECT_TRUE(world.RunUntil([&] { return a.gm().opponentDisconnected; }, 30));
    // The departure of an opponent must not end the session of the player who stays.
    EXPECT_FALSE(a.sessionEnd.has_value());
}

TEST_F(MatchScenarioTest, RecoveryInARoomRejoinsTheSameSeat) {
    const TableChoice four{MyGameType::FourPlayer, MyGameMode::Classic, 500};
    Phone& a = SignIn("a", four);
    Phone& b = SignIn("b", four);
    Match(a);
    Match(b);
    ASSERT_TRUE(world.RunUntil(
        [&] { return b.gm().currentPlayersCount == 2 && a.gm().currentPlayersCount == 2; }, 3));
    // Room and actor number are noted before the drop, to tell a true rejoin from joining the room
    // again as a new member.
    const std::string room = b.roomName();
    const int actor = b.rooms().LocalPlayer().ActorNumber;

    // The drop is set up with the manager out of the client's callbacks (which would end the
    // session); the recovery step then runs as after a focus check.
    b.manager->SetEnabled(false);
    world.CutOff(*b.device);
    // The client must notice the loss before the link is restored, or there would be nothing to
    // recover from.
    ASSERT_TRUE(world.RunUntil(
        [&] { return b.rooms().State() == services::ClientState::Disconnected; }, 30));
    world.Restore(*b.device);
    b.manager->SetEnabled(true);
    {
        engine::Application::Scope scope(b.app());
        // These fields are what a disconnect would have left behind. wasInRoom selects a rejoin
        // over a plain reconnect, and pendingAction makes the manager run the recovery step by
        // itself while the world runs.
        b.manager->lastDisconnectCause = services::DisconnectCause::ClientTimeout;
        b.manager->wasInRoom = true;
        b.manager->pendingAction = true;
    }
    ASSERT_TRUE(world.RunUntil([&] { return b.manager->rejoinCalled; }, 1))
        << "the default policy rejoins";
    // rejoinCalled goes up when the rejoin is requested and down when it is finished, so both
    // conditions are needed to know that recovery is over.
    ASSERT_TRUE(world.RunUntil([&] { return b.rooms().InRoom() && !b.manager->rejoinCalled; }, 10));
    EXPECT_EQ(b.roomName(), room);
    EXPECT_EQ(b.rooms().LocalPlayer().ActorNumber, actor) << "the same seat, not a new member";
    // A rejoin is not a new arrival: the slots and counts stay as they were.
    EXPECT_EQ(b.gm().opponentsIDs[0], a.id());
    EXPECT_EQ(b.gm().opponentsIDs[1], "");
    EXPECT_EQ(b.gm().currentPlayersCount, 2);
    EXPECT_FALSE(b.sessionEnd.has_value());
    // The stored cause is cleared after recovery, so the same drop is not handled a second time.
    EXPECT_EQ(b.manager->lastDisconnectCause, services::DisconnectCause::None);
}

TEST_F(MatchScenarioTest, APauseLongerThanTheKeepAliveEndsTheSessionAShorterOneDoesNot) {
    // The pause lasts 5 s in both cases: well inside a keep-alive of 300 s, far beyond one of 0.2
    // s.
    const struct {
        double keepAlive;
        bool ends;
    } cases[] = {{300, false}, {0.2, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepAlive);
        Phone& p = SignIn("p" + std::to_string(n++));
        Match(p);
        EXPECT_EQ(p.rooms().KeepAliveInBackground(), 300)
            << "the long keep-alive after authentication";
        // Has to come after the sign-in, since authentication sets the value to 300 and would
        // overwrite an earlier one.
        p.rooms().SetKeepAliveInBackground(c.keepAlive);
        p.app().SetPaused(true);
        EXPECT_TRUE(p.manager->gamepaused);
        world.RunFor(5);
        p.app().SetPaused(false);
        p.app().SetFocused(true);
        EXPECT_FALSE(p.manager->gamepaused);
        // The disconnect is reported while the world runs after the return, so the outcome is read
        // a second later.
        world.RunFor(1);
        EXPECT_EQ(p.sessionEnd.has_value(), c.ends);
        if (c.ends)
            EXPECT_EQ(*p.sessionEnd, services::DisconnectCause::ClientTimeout);
        else
            EXPECT_TRUE(p.rooms().InRoom());
    }
}

TEST_F(MatchScenarioTest, TheRecoveryStepFollowsTheCauseTable) {
    Phone& a = SignIn("a");
    // The manager stays out of the client's callbacks here: the disconnects below are set up by
    // the test, and the recovery step is run by hand.
    a.manager->SetEnabled(false);
    // Causes marked false leave the client disconnected; those marked true start a new connection.
    const struct {
        services::DisconnectCause cause;
        bool reconnects;
    } cases[] = {
        {services::DisconnectCause::InvalidAuthentication, false},
        {services::DisconnectCause::MaxCcuReached, false},
        {services::DisconnectCause::ExceptionOnConnect, false},
        {services::DisconnectCause::ServerTimeout, true},
        {services::DisconnectCause::DisconnectByClientLogic, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(services::ToString(c.cause)));
        // Brings the client back to Disconnected for each case, because a case that reconnects
        // leaves it in another state.
        a.rooms().Disconnect();
        ASSERT_TRUE(world.RunUntil(
            [&] { return a.rooms().State() == services::ClientState::Disconnected; }, 5));
        engine::Application::Scope scope(a.app());
        // Cleared by hand so that a reconnect from an earlier case cannot pass for one from this
        // case. With wasInRoom false the step takes the reconnect path and not the rejoin path.
        a.manager->reconnectCalled = false;
        a.manager->lastDisconnectCause = c.cause;
        a.manager->wasInRoom = false;
        a.manager->HandleDisconnect();
        EXPECT_EQ(a.manager->reconnectCalled, c.reconnects);
        // Read without running the world, so HandleDisconnect must have begun the connection
        // before it returned.
        EXPECT_EQ(a.rooms().State() != services::ClientState::Disconnected, c.reconnects);
        // The cause is cleared whether or not the step reconnects, so a second call would not act
        // on it again.
        EXPECT_EQ(a.manager->lastDisconnectCause, services::DisconnectCause::None);
        EXPECT_FALSE(a.manager->wasInRoom);
    }
    // A value past the table is reported and left as it is.
    engine::Application::Scope scope(a.app());
    a.manager->lastDisconnectCause = static_cast<services::DisconnectCause>(20);
    a.manager->HandleDisconnect();
    EXPECT_EQ(int(a.manager->lastDisconnectCause), 20);
}

TEST_F(MatchScenarioTest, TheGameSceneLoadsOncePerGame) {
    Phone& a = SignIn("a");
    engine::Application::Scope scope(a.app());
    a.manager->LoadGameScene();
    // Called again before the world has run, so the guard must hold while the first load is still
    // pending and not just after it is done.
    a.manager->LoadGameScene();
    world.RunFor(0.1);
    EXPECT_TRUE(a.inGame());
    // The controller's address serves as the identity of the table; a reload would replace the
    // object and change it.
    const auto* table = GameManager::Instance().gameGUIController.get();
    ASSERT_NE(table, nullptr);
    a.manager->LoadGameScene();
    world.RunFor(0.1);
    EXPECT_EQ(GameManager::Instance().gameGUIController.get(), table)
        << "a second load would build a new table";
}

}  // namespace
}  // namespace tumbora::sim::testing
