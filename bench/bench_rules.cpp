// The rules core's speed: whole bot games (games per second, one by one and in the bot
// simulator's lanes) and the per-roll pieces on a board in the middle of a game.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "botsim/BotGameBatch.hpp"
#include "botsim/Simulation.hpp"
#include "rules/Choice.hpp"
#include "rules/Move.hpp"

namespace {

using namespace tumbora::rules;
using namespace tumbora::botsim;

void BM_BotGame(benchmark::State& state) {
    const auto mode = MyGameMode(state.range(0));
    const int seats = int(state.range(1));
    uint64_t game = 0, rolls = 0;
    for (auto _ : state) {
        const GameOutcome outcome = PlayBotGame(mode, seats, GameSeed(1, game++));
        rolls += outcome.rolls;
        benchmark::DoNotOptimize(outcome);
    }
    state.SetItemsProcessed(int64_t(game));
    state.counters["rolls/game"] = double(rolls) / double(game);
    state.SetLabel(std::string(GameModeName(mode)) + ", " + std::to_string(seats) + " seats");
}
BENCHMARK(BM_BotGame)
    ->Args({int(MyGameMode::Classic), 4})
    ->Args({int(MyGameMode::Quick), 4})
    ->Args({int(MyGameMode::Master), 4})
    ->Args({int(MyGameMode::Classic), 2});

// Games played 32 at a time in vector lanes (one by one where the processor lacks AVX2).
void BM_BotGameBatch(benchmark::State& state) {
    const auto mode = MyGameMode(state.range(0));
    const int seats = int(state.range(1));
    constexpr uint64_t kGames = 1024;
    std::vector<GameOutcome> outcomes(kGames);
    uint64_t first = 0, rolls = 0;
    BatchPlay played = BatchPlay::OneByOne;
    for (auto _ : state) {
        played = PlayBotGameBatch(mode, seats, 1, first, kGames, kDefaultMaxRolls, outcomes.data());
        first += kGames;
        for (const GameOutcome& o : outcomes)
            rolls += o.rolls;
        benchmark::DoNotOptimize(outcomes.data());
    }
    state.SetItemsProcessed(int64_t(first));
    state.counters["rolls/game"] = double(rolls) / double(first);
    state.SetLabel(std::string(GameModeName(mode)) + ", " + std::to_string(seats) + " seats" +
                   (played == BatchPlay::InLanes ? ", in lanes" : ", one by one"));
}
BENCHMARK(BM_BotGameBatch)
    ->Args({int(MyGameMode::Classic), 4})
    ->Args({int(MyGameMode::Quick), 4})
    ->Args({int(MyGameMode::Classic), 2});

// A board after some play: pawns spread over the track, a few captures made.
Board MidGameBoard() {
    Board board;
    SetUpBoard(board, MyGameMode::Classic, 4);
    const int positions[4][4] = {
        {3, 18, 29, -1}, {11, 24, 40, 52}, {-1, 6, 33, 45}, {19, 27, -1, -1}};
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 4; ++i) {
            if (positions[s][i] < 0) continue;
            const PawnId id = MakePawnId(s, i);
            board.positions[id] = int8_t(positions[s][i]);
            board.pawns[id].isOnBoard = true;
            board.squares[board.SquareOf(id)].AddPawn(id);
        }
    return board;
}

void BM_ChooseBotMove(benchmark::State& state) {
    const Board board = MidGameBoard();
    int roll = 0, seat = 0;
    for (auto _ : state) {
        roll = roll % 6 + 1;
        seat = (seat + 1) & 3;
        const SeatRoll seatRoll = MakeSeatRoll(board, seat, roll);  // as the simulator does
        const MoveChoice choice = ChooseMove(seatRoll);
        benchmark::DoNotOptimize(choice.kind == ChoiceKind::Open ? BotPick(seatRoll, choice.movable)
                                                                 : choice.forced);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChooseBotMove);

// Each iteration also restores the board (a 1.7 KB copy), which BM_BoardCopy measures alone.
void BM_MoveAndArrive(benchmark::State& state) {
    const Board start = MidGameBoard();
    Board board = start;
    for (auto _ : state) {
        board = start;
        // Seat 0's pawn walks onto seat 1's lone pawn and captures it.
        const ArrivalResult r = CompleteMove(board, StartMove(board, MakePawnId(0, 1), 6), true);
        if (r.capturedCount != 1) state.SkipWithError("the walk no longer captures");
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveAndArrive);

void BM_BoardCopy(benchmark::State& state) {
    const Board start = MidGameBoard();
    Board board = start;
    for (auto _ : state) {
        board = start;
        benchmark::DoNotOptimize(board);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BoardCopy);

}  // namespace

BENCHMARK_MAIN();
