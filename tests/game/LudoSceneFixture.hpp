#pragma once
// The game scene's board on whole devices of a simulation world, all on its virtual clock, and
// the check that every mirrored field agrees with the rules core.
#include <gtest/gtest.h>

#include <functional>

#include "../sim/RoomWorldFixture.hpp"
#include "FakeBackendClient.hpp"
#include "LudoScene.hpp"

namespace tumbora::game::testing {

// Every mirrored field equals the core's state: pawns, squares and seats.
inline ::testing::AssertionResult MirrorsCore(const LudoTable& t) {
    engine::Application::Scope scope(*t.app);
    const rules::Board* board = t.game->Core();
    if (!board) return ::testing::AssertionFailure() << "no board";
    for (int id = 0; id < board->seatCount * 4; ++id) {
        const rules::Pawn& p = board->pawns[id];
        const LudoPawnController& c = t.Pawn(id / 4, id % 4);
        const LudoPawnController* partner =
            p.InJoint() ? &t.Pawn(p.pawnInJoint / 4, p.pawnInJoint % 4) : nullptr;
        if (c.coreId() != id || c.currentPosition != board->Position(rules::PawnId(id)) ||
            c.isOnBoard != p.isOnBoard || c.pawnInJoint.get() != partner ||
            c.mainInJoint != p.mainInJoint)
            return ::testing::AssertionFailure() << "pawn " << id << " differs from the core";
        if (c.pawnTop->gameObject().activeSelf() == p.InJoint())
            return ::testing::AssertionFailure() << "pawn " << id << " shows the wrong top";
    }
    for (int s = 0; s < rules::kSquareCount; ++s) {
        const rules::Square& core = board->squares[s];
        const auto& list = t.squares[s]->pawns;
        if (list.size() != core.count)
            return ::testing::AssertionFailure() << "square " << s << " lists " << list.size()
                                                 << " pawns, the core " << int(core.count);
        for (int k = 0; k < core.count; ++k)
            if (!list[k] || list[k]->coreId() != core.pawns[k])
                return ::testing::AssertionFailure()
                       << "square " << s << " entry " << k << " differs";
    }
    const GameManager& gm = GameManager::Instance();
    for (int s = 0; s < board->seatCount; ++s)
        if (gm.playerObjects[s]->finishedPawns != board->seats[s].finishedPawns ||
            gm.playerObjects[s]->canEnterHome != board->seats[s].canEnterHome)
            return ::testing::AssertionFailure() << "seat " << s << " differs from the core";
    return ::testing::AssertionSuccess();
}

// One device alone in a world, its scene built and seated.
class LudoSceneTest : public sim::testing::RoomWorldTest {
  public:
    LudoSceneTest() : RoomWorldTest(Quiet()) {}
    static sim::WorldOptions Quiet() {
        sim::WorldOptions o;
        o.logLevel = "error";
        return o;
    }

    // A device of its own for every scene built (named "device<n>" unless named).
    LudoTable& Build(MyGameMode mode = MyGameMode::Classic, std::string name = "") {
        if (name.empty()) name = "device" + std::to_string(world.deviceCount());
        return BuildOn(world.AddDevice(name), mode);
    }
    LudoTable& BuildOn(sim::Device& d, MyGameMode mode) {
        d.app().SetService<services::BackendClient>(
            std::make_shared<tumbora::testing::FakeBackendClient>());
        {
            engine::Application::Scope s(d.app());
            GameManager::Instance().mode = mode;
        }
        tables.push_back(std::make_unique<LudoTable>(BuildLudoScene(d.app())));
        world.Step();
        return *tables.back();
    }
    // Two seats, the local player first and a bot, the local player's turn.
    LudoTable& BuildWithBot(MyGameMode mode = MyGameMode::Classic) {
        LudoTable& t = Build(mode);
        SeatPlayers(t, {"alice", "_BOT0"}, 0, MyGameType::TwoPlayer);
        return t;
    }
    void Run(double seconds) { world.RunFor(seconds); }
    // Runs as the table's device: the test body then acts as that device's components would.
    static engine::Application::Scope As(const LudoTable& t) {
        return engine::Application::Scope(*t.app);
    }

    std::vector<std::unique_ptr<LudoTable>> tables;
};

}  // namespace tumbora::game::testing
