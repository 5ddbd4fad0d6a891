#pragma once
// The vocabulary of the board: game modes, ids of squares and pawns, and the fixed sizes.
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tumbora::rules {

// Game modes, with the values the rest of the game stores and sends.
enum class MyGameMode : int32_t { Classic = 0, Master = 1, Quick = 2 };

// "Classic", "Master", "Quick"; nullopt for any other text (case matters).
std::optional<MyGameMode> ParseGameMode(std::string_view name);
std::string_view GameModeName(MyGameMode mode);

// A square of the board (0..kSquareCount-1) and a pawn of the table (seat * 4 + pawn index).
using SquareId = uint8_t;
using PawnId = uint8_t;
inline constexpr PawnId kNoPawn = 0xFF;

inline constexpr int kMaxSeats = 4;
inline constexpr int kPawnsPerSeat = 4;
inline constexpr int kMaxPawns = kMaxSeats * kPawnsPerSeat;
// Every pawn of a four-seat table fits on one square.
inline constexpr int kMaxPawnsPerSquare = kMaxPawns;
// A pawn set is 16 bits, one a pawn; kNoPawn is none of them.
static_assert(kMaxPawns <= 16 && kNoPawn >= kMaxPawns);

constexpr PawnId MakePawnId(int seat, int index) {
    return PawnId(seat * kPawnsPerSeat + index);
}
constexpr int SeatOfPawn(PawnId id) {
    return id / kPawnsPerSeat;
}
constexpr int IndexOfPawn(PawnId id) {
    return id % kPawnsPerSeat;
}
// The bits of one seat's pawns in a 16-bit pawn set.
constexpr uint16_t SeatPawnBits(int seat) {
    return uint16_t(0xFu << (seat * kPawnsPerSeat));
}
constexpr uint16_t PawnBit(PawnId id) {
    return uint16_t(1u << id);
}
// Exactly one bit set (without a popcount call on targets that lack the instruction).
constexpr bool SingleBit(unsigned bits) {
    return bits != 0 && (bits & (bits - 1)) == 0;
}
// Bits set in a 4-bit pawn set.
constexpr int CountPawns4(unsigned bits) {
    return int((0x4332322132212110ULL >> (4 * (bits & 0xF))) & 0xF);
}
static_assert([] {
    for (unsigned bits = 0; bits < 16; ++bits)
        if (CountPawns4(bits) != std::popcount(bits)) return false;
    return true;
}());

}  // namespace tumbora::rules
