#pragma once
// A move in two halves, so an animated pawn can start it when its walk begins and finish it when
// its last step ends, while checks made in between see the walking pawn on no square:
//
//   MoveStart start = StartMove(board, pawn, roll);      // off its square, position = destination
//   ... animate start.squares hops from start.from to start.to (both pawns of a joint) ...
//   ArrivalResult r = Arrive(board, pawn, countHome);     // each walking pawn, when it lands
//
// The simulator, with nothing to animate, calls CompleteMove(board, start, countHome) instead.
// Only the moves a pawn passed the check for (CanMove) may be started.
#include <array>
#include <cstdint>

#include "rules/Board.hpp"

namespace tumbora::rules {

struct MoveStart {
    PawnId pawn = kNoPawn;     // the pawn that was moved
    PawnId partner = kNoPawn;  // its joint partner, which walks with it (kNoPawn if single)
    int8_t from = -1;          // path index before the move (-1 from the yard)
    int8_t to = -1;            // path index of the destination
    uint8_t squares = 0;       // hops to animate: 1 out of the yard, else the squares walked
    bool fromYard = false;
};

// The whole start of a move: out of the yard to square 0, or a walk of the roll (half of it for
// a joint, both pawns walking). The walkers leave their square's list at once and hold the
// destination as position from now on; isOnBoard becomes true.
MoveStart StartMove(Board& board, PawnId id, int roll);

// The two halves StartMove is made of, for components that start each pawn's animation
// themselves (MoveBySteps, GoToStartPosition).
void BeginWalk(Board& board, PawnId id, int squares);
void LeaveYard(Board& board, PawnId id);

enum class ArrivalStatus : uint8_t {
    Processed,      // the arrival was done for this pawn (and its partner)
    InYard,         // the pawn was sent back to the yard meanwhile: nothing to do
    LedByPartner,   // the pawn follows its joint's leader, whose arrival handles both
    AlreadyListed,  // the pawn's arrival was already done (by its leader or an earlier call)
};

struct ArrivalResult {
    ArrivalStatus status = ArrivalStatus::Processed;
    SquareId square = 0;
    uint8_t capturedCount = 0;
    std::array<PawnId, kMaxPawns> captured{};  // sent to the yard, joint partners included
    bool jointFormed = false;  // the arriving pawn now leads a joint with jointPartner
    bool jointSplit = false;   // the arriving joint broke into two single pawns
    PawnId jointPartner = kNoPawn;
    bool respread = false;      // the square's pawns should be spread again (RepositionPawns)
    bool reachedHome = false;   // the arriving pawn stands on its home (play the home sound)
    bool homeCounted = false;   // finishedPawns grew
    bool seatFinished = false;  // the moving seat has now finished (FinishedGame)
    bool extraRoll = false;     // a capture or a counted home arrival: the seat rolls again
};

// Arrival of one walking pawn at its position (MoveFinished). For a single pawn or a joint's
// leader: it joins the square's list (the leader brings its partner along if that one has not
// landed yet) and then, in order:
//  - on a protected square, or at home, a joint splits; nothing is captured;
//  - otherwise the pawns already there are visited from the latest arrival back: in Master mode
//    a pawn of the same seat forms a joint with the arriving one (if neither is in one); a pawn
//    of another seat is captured if it is the only one of its seat there, or always in Master
//    mode; a captured joint goes to the yard whole; the moving seat may then enter home;
//  - at home, when countHome is set (the move is the local player's or a bot's), the seat's
//    finished count grows by the pawns that arrived (two for a joint), and the seat either
//    finishes (one pawn in Quick mode, four otherwise) or earns another roll.
// A follower of a joint is only listed (LedByPartner); a second call for an arrived pawn does
// nothing (AlreadyListed), whichever of a joint's pawns lands first.
ArrivalResult Arrive(Board& board, PawnId id, bool countHome);

// Arrival of a started move at once: the joint's leader (or the single pawn) arrives.
ArrivalResult CompleteMove(Board& board, const MoveStart& start, bool countHome);

// A pawn back to the yard (GoToInitPosition): off its square, position -1, not on board, links
// cleared. Its joint partner goes back with it. Returns the partner sent along, or kNoPawn.
PawnId SendToYard(Board& board, PawnId id);

}  // namespace tumbora::rules
