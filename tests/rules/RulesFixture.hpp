#pragma once
// Arranging boards for rules tests: pawns put on squares as if they had arrived earlier, and
// pawns landed through the real arrival rules.
#include <gtest/gtest.h>

#include <vector>

#include "rules/Board.hpp"
#include "rules/Move.hpp"
#include "rules/MoveCheck.hpp"

namespace tumbora::rules::testing {

// Path index of track square t on the path of a board place (t must be on its track part).
inline int IndexOfTrack(int place, int t) {
    return ((t - kPlaceStride * place) % kTrackLength + kTrackLength) % kTrackLength;
}

class RulesTest : public ::testing::Test {
  protected:
    Board board;

    void NewBoard(MyGameMode mode, int seats = 4) { SetUpBoard(board, mode, seats); }

    // The pawn rests on its path index, listed after those already there; no arrival rules run.
    void Put(int seat, int index, int position) {
        const PawnId id = MakePawnId(seat, index);
        board.positions[id] = int8_t(position);
        board.pawns[id].isOnBoard = true;
        board.squares[board.SquareOf(id)].AddPawn(id);
    }
    // The pawn arrives at its path index through the arrival rules (a move that ends there).
    ArrivalResult Land(int seat, int index, int position, bool countHome = true) {
        const PawnId id = MakePawnId(seat, index);
        if (!board.InYard(id)) board.squares[board.SquareOf(id)].RemovePawn(id);
        board.positions[id] = int8_t(position);
        board.pawns[id].isOnBoard = true;
        return Arrive(board, id, countHome);
    }
    // Plays a checked move to its end.
    ArrivalResult Play(int seat, int index, int roll, bool countHome = true) {
        const PawnId id = MakePawnId(seat, index);
        EXPECT_TRUE(CanMove(board, id, roll)) << "seat " << seat << " pawn " << index;
        return CompleteMove(board, StartMove(board, id, roll), countHome);
    }
    // Forms a joint of two pawns of a seat on an unprotected path index (Master mode).
    void Joint(int seat, int first, int second, int position) {
        Put(seat, first, position);
        const ArrivalResult r = Land(seat, second, position);
        ASSERT_TRUE(r.jointFormed);
    }

    const Pawn& P(int seat, int index) const { return board.pawns[MakePawnId(seat, index)]; }
    int Pos(int seat, int index) const { return board.Position(MakePawnId(seat, index)); }
    bool InYard(int seat, int index) const { return board.InYard(MakePawnId(seat, index)); }
    bool Can(int seat, int index, int roll) const {
        return CanMove(board, MakePawnId(seat, index), roll);
    }
    std::vector<PawnId> ListOn(int seat, int position) const {
        const Square& sq = board.squares[kPaths[board.seats[seat].place][position]];
        return {sq.pawns.begin(), sq.pawns.begin() + sq.count};
    }
};

}  // namespace tumbora::rules::testing
