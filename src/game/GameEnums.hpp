#pragma once
// The kinds of table, the game modes, the board pictures and the rules' room event codes.
// Values are fixed: they travel in room events and properties and sit in stored settings.
#include <cstdint>
#include <string>

#include "platform/protocol/RoomEvents.hpp"
#include "rules/Types.hpp"

namespace tumbora::game {

// Public tables (TwoPlayer, FourPlayer) are found by matchmaking; Private ones are joined by
// room code or invitation.
enum class MyGameType : std::int32_t { TwoPlayer = 0, FourPlayer = 1, Private = 2 };

// Classic: all four pawns home. Master: two pawns on a square form a joint and home needs a
// capture first. Quick: one pawn home finishes the player. The rules core owns the enum.
using MyGameMode = rules::MyGameMode;

enum class MyBoardType : std::int32_t { ludobaord = 0, ludoboard1 = 1, ludoboard2 = 2 };

// Room event codes of a roll, a move and a capture; declared with their contents in the protocol.
using protocol::EnumGame;

// The member's name ("TwoPlayer", "Quick"), as the matchmaking key spells it. A value outside
// the enum gives its decimal number, so a bad value shows up as itself in keys and logs.
std::string EnumName(MyGameType type);
std::string EnumName(MyGameMode mode);

}  // namespace tumbora::game
