// Whole tables of whole devices pinned to the games they played when these numbers were written
// down: every table the simulator seats (seats, humans, table type, mode) plays one short game
// with latency and, where two humans or more sit, one device cut off. Each device's board is
// compared after every arrival, and the signature folds in every arrival's board and the finish
// order, so one move of one game changed anywhere fails here. A change meant to alter the games
// updates these numbers on purpose, in its own commit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "game/GameEnums.hpp"
#include "sim/TableWorld.hpp"
#include "sim/World.hpp"

namespace tumbora::sim {
namespace {

using game::MyGameMode;
using game::MyGameType;

struct Combination {
    MyGameType type;
    int seats;
    int humans;
    MyGameMode mode;
};

// The tables `tumbora-sim table` seats: 2 and 4 seats at every type, 3 at a Private table only,
// and a Private table has two humans or more (no bots are sent to a private room).
std::vector<Combination> Combinations() {
    std::vector<Combination> out;
    for (MyGameType type : {MyGameType::TwoPlayer, MyGameType::FourPlayer, MyGameType::Private})
        for (int seats : {2, 3, 4}) {
            if (seats == 3 && type != MyGameType::Private) continue;
            for (int humans = type == MyGameType::Private ? 2 : 1; humans <= seats; ++humans)
                for (MyGameMode mode : {MyGameMode::Classic, MyGameMode::Quick, MyGameMode::Master})
                    out.push_back({type, seats, humans, mode});
        }
    return out;
}

std::string Name(const Combination& c) {
    static const char* types[] = {"TwoPlayer", "FourPlayer", "Private"};
    return std::string(types[int(c.type)]) + " " + std::to_string(c.seats) + " seats " +
           std::to_string(c.humans) + " humans " + std::string(rules::GameModeName(c.mode));
}

struct Played {
    bool seated = false, finished = false, frozen = false, agree = false;
    std::string why;
    std::size_t arrivals = 0;
    std::uint64_t signature = 0;
};

Played Play(const Combination& c, std::size_t index) {
    WorldOptions wo;
    wo.seed = 100 + index;
    wo.frameSeconds = 1.0 / 20;  // coarser frames than a device's: the same rules, fewer steps
    wo.logLevel = "error";
    World world(wo);
    TableWorld tables(world);
    TableOptions to;
    to.type = c.type;
    to.seats = c.seats;
    to.humans = c.humans;
    to.mode = c.mode;
    to.latency = 0.08;
    if (c.humans >= 2) {
        // Every device number and several moments of the game, the room's master included.
        to.cutOffDevice = int(index % std::size_t(c.humans));
        to.cutOffAt = 15 + 40.0 * double(index % 4);
    }
    Played out;
    out.seated = tables.Seat(to);
    if (!out.seated) {
        out.why = tables.error();
        return out;
    }
    tables.LoadTables();
    out.finished = tables.PlayToEnd(20000);
    out.frozen = tables.frozen();
    out.agree = tables.DevicesAgree();
    out.why = tables.disagreement();
    out.arrivals = tables.Arrivals();
    out.signature = tables.Signature();
    return out;
}

struct Known {
    std::size_t arrivals;
    std::uint64_t signature;
};

// In the order of Combinations(); world seed 100 + the combination's index.
const std::vector<Known> kKnown = {
    {92, 842633778730247492ULL},     // TwoPlayer 2 seats 1 humans Classic
    {87, 15542793336629368911ULL},   // TwoPlayer 2 seats 1 humans Quick
    {154, 17916012031086744566ULL},  // TwoPlayer 2 seats 1 humans Master
    {29, 13471390095081933019ULL},   // TwoPlayer 2 seats 2 humans Classic
    {3, 6516382401024170439ULL},     // TwoPlayer 2 seats 2 humans Quick
    {16, 14309591329973428239ULL},   // TwoPlayer 2 seats 2 humans Master
    {481, 3822336677773360935ULL},   // TwoPlayer 4 seats 1 humans Classic
    {103, 9181066824069720540ULL},   // TwoPlayer 4 seats 1 humans Quick
    {311, 16771269447997233152ULL},  // TwoPlayer 4 seats 1 humans Master
    {241, 9321427907016823448ULL},   // TwoPlayer 4 seats 2 humans Classic
    {71, 7426855345489445088ULL},    // TwoPlayer 4 seats 2 humans Quick
    {244, 12972050551983994685ULL},  // TwoPlayer 4 seats 2 humans Master
    {207, 15279261885048905758ULL},  // TwoPlayer 4 seats 3 humans Classic
    {68, 5954171863358421205ULL},    // TwoPlayer 4 seats 3 humans Quick
    {268, 17062316869540371901ULL},  // TwoPlayer 4 seats 3 humans Master
    {236, 16910767645492906597ULL},  // TwoPlayer 4 seats 4 humans Classic
    {187, 4621895839144587034ULL},   // TwoPlayer 4 seats 4 humans Quick
    {299, 6096846795792392960ULL},   // TwoPlayer 4 seats 4 humans Master
    {157, 10192165733835708774ULL},  // FourPlayer 2 seats 1 humans Classic
    {89, 11778976504411643936ULL},   // FourPlayer 2 seats 1 humans Quick
    {173, 13963152824377274015ULL},  // FourPlayer 2 seats 1 humans Master
    {5, 15483070320365894479ULL},    // FourPlayer 2 seats 2 humans Classic
    {24, 9677182619681649697ULL},    // FourPlayer 2 seats 2 humans Quick
    {47, 2992199409896870030ULL},    // FourPlayer 2 seats 2 humans Master
    {557, 3962884950387978841ULL},   // FourPlayer 4 seats 1 humans Classic
    {100, 1948470494405739042ULL},   // FourPlayer 4 seats 1 humans Quick
    {382, 17921507978356863405ULL},  // FourPlayer 4 seats 1 humans Master
    {257, 9838149744076701604ULL},   // FourPlayer 4 seats 2 humans Classic
    {75, 7479850364841509916ULL},    // FourPlayer 4 seats 2 humans Quick
    {231, 14042534214467546954ULL},  // FourPlayer 4 seats 2 humans Master
    {264, 4878168811935610256ULL},   // FourPlayer 4 seats 3 humans Classic
    {120, 7935866527389570196ULL},   // FourPlayer 4 seats 3 humans Quick
    {302, 13338439576832396092ULL},  // FourPlayer 4 seats 3 humans Master
    {229, 361688552964691123ULL},    // FourPlayer 4 seats 4 humans Classic
    {144, 2399193305491029142ULL},   // FourPlayer 4 seats 4 humans Quick
    {300, 6086340020633686291ULL},   // FourPlayer 4 seats 4 humans Master
    {5, 1780970227994597183ULL},     // Private 2 seats 2 humans Classic
    {17, 17646003871421352829ULL},   // Private 2 seats 2 humans Quick
    {18, 9412107313523611981ULL},    // Private 2 seats 2 humans Master
    {165, 9838001742485645608ULL},   // Private 3 seats 2 humans Classic
    {44, 17773993225655906094ULL},   // Private 3 seats 2 humans Quick
    {131, 7884108038235408203ULL},   // Private 3 seats 2 humans Master
    {147, 2973313607459012347ULL},   // Private 3 seats 3 humans Classic
    {89, 3493647907946308468ULL},    // Private 3 seats 3 humans Quick
    {145, 14404285777317805151ULL},  // Private 3 seats 3 humans Master
    {277, 887098601511793237ULL},    // Private 4 seats 2 humans Classic
    {70, 4263537157069480579ULL},    // Private 4 seats 2 humans Quick
    {203, 367031167419148157ULL},    // Private 4 seats 2 humans Master
    {289, 8591760757639217261ULL},   // Private 4 seats 3 humans Classic
    {118, 4446814672542996518ULL},   // Private 4 seats 3 humans Quick
    {380, 6240937728515671153ULL},   // Private 4 seats 3 humans Master
    {276, 2213502693285750110ULL},   // Private 4 seats 4 humans Classic
    {138, 2687967111164078761ULL},   // Private 4 seats 4 humans Quick
    {291, 2930752077029163344ULL},   // Private 4 seats 4 humans Master
};

TEST(KnownTablesTest, EveryTablePlaysTheGameItAlwaysPlayedOnEveryDevice) {
    const std::vector<Combination> combinations = Combinations();
    std::vector<Played> played(combinations.size());
    // Side by side on a few threads, each game in its own world: a game must not depend on
    // which thread plays it or what the others do meanwhile.
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < combinations.size();)
            played[i] = Play(combinations[i], i);
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
        pool.emplace_back(worker);
    for (auto& t : pool)
        t.join();

    const bool pinned = kKnown.size() == combinations.size();
    for (std::size_t i = 0; i < combinations.size(); ++i) {
        SCOPED_TRACE(Name(combinations[i]));
        const Played& p = played[i];
        ASSERT_TRUE(p.seated) << p.why;
        EXPECT_TRUE(p.finished);
        EXPECT_FALSE(p.frozen) << "the board froze and the table did not end the game";
        EXPECT_TRUE(p.agree) << p.why;
        EXPECT_GT(p.arrivals, 0u);
        if (pinned) {
            EXPECT_EQ(p.arrivals, kKnown[i].arrivals);
            EXPECT_EQ(p.signature, kKnown[i].signature);
        } else {
            std::printf("    {%zu, %lluULL},  // %s\n", p.arrivals, (unsigned long long)p.signature,
                        Name(combinations[i]).c_str());
        }
    }
    EXPECT_TRUE(pinned) << "the table of known games does not list every combination";
}

}  // namespace
}  // namespace tumbora::sim
