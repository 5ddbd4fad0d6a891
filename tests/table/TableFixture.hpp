#pragma once
// Whole tables of devices in a simulation world, with a record of every turn change each
// device went through (the seat that got the turn and every pawn's path position then).
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "platform/services/BackendClient.hpp"
#include "sim/TableWorld.hpp"
#include "table/GameGUIController.hpp"
#include "table/PlayerAvatarController.hpp"

namespace tumbora::table::testing {

struct TurnChange {
    int seat;
    std::vector<int> positions;
    bool operator==(const TurnChange&) const = default;
};
inline void PrintTo(const TurnChange& t, std::ostream* os) {
    *os << "seat " << t.seat << " pawns";
    for (int p : t.positions)
        *os << ' ' << p;
}

inline sim::TableOptions Table(int seats, int humans, game::MyGameType type, int stake) {
    sim::TableOptions o;
    o.seats = seats;
    o.humans = humans;
    o.type = type;
    o.stake = stake;
    return o;
}

class TableTest : public ::testing::Test {
  public:
    TableTest() : TableTest(Options()) {}
    explicit TableTest(sim::WorldOptions options) : world(std::move(options)), tables(world) {}
    // A device goes on after a component throws; the test fails on it here.
    void TearDown() override {
        EXPECT_EQ(world.faultCount(), 0u) << "a component's callback threw: see the log";
    }
    static sim::WorldOptions Options() {
        sim::WorldOptions o;
        o.logLevel = "error";
        return o;
    }

    void SeatAndLoad(const sim::TableOptions& options) {
        ASSERT_TRUE(tables.Seat(options)) << tables.error();
        Load();
    }
    // Loads the seated tables (after a test changed their session state).
    void Load() {
        startCoins.clear();
        for (auto& d : tables.devices())
            startCoins.push_back(Record(d).at(account::MyPlayerData::CoinsKey));
        tables.LoadTables();
        turns.assign(tables.devices().size(), {});
        lastSeat.assign(tables.devices().size(), -1);
    }

    // One frame of the world, noting every device's turn changes.
    void Step() {
        world.Step();
        tables.WatchArrivals();
        for (size_t i = 0; i < tables.devices().size(); ++i) {
            auto* t = tables.devices()[i].table();
            if (!t || !t->AllPlayersReady) continue;
            if (t->currentPlayerIndex != lastSeat[i]) {
                lastSeat[i] = t->currentPlayerIndex;
                turns[i].push_back(
                    {t->currentPlayerIndex, sim::TableWorld::Positions(tables.devices()[i])});
            }
        }
    }
    bool RunUntil(const std::function<bool()>& done, double seconds) {
        const double end = world.Now() + seconds;
        while (world.Now() < end) {
            if (done()) return true;
            Step();
        }
        return done();
    }
    bool PlayToEnd(double seconds = 4000) {
        return RunUntil([&] { return tables.AllFinished(); }, seconds);
    }

    // The player's record as the back-end holds it.
    std::map<std::string, std::string> Record(sim::TableDevice& d) {
        std::map<std::string, std::string> out;
        bool done = false;
        d.device->backend().GetUserData(
            d.id, [&](const services::UserData& data) { out = data, done = true; },
            [&](const services::BackendError&) { done = true; });
        world.RunUntil([&] { return done; }, 5);
        return out;
    }
    int Coins(sim::TableDevice& d) {
        return std::stoi(Record(d).at(account::MyPlayerData::CoinsKey));
    }
    static PlayerAvatarController& PanelOf(sim::TableDevice& d, int seat) {
        return *d.table()->Panel(seat);
    }
    // What a device does, run as that device.
    template <class F>
    auto As(sim::TableDevice& d, F&& f) {
        engine::Application::Scope scope(d.device->app());
        return f();
    }

    sim::World world;
    sim::TableWorld tables;
    std::vector<std::string> startCoins;
    std::vector<std::vector<TurnChange>> turns;
    std::vector<int> lastSeat;
};

}  // namespace tumbora::table::testing
