#include "game/GameEnums.hpp"

namespace tumbora::game {

std::string EnumName(MyGameType type) {
    switch (type) {
        case MyGameType::TwoPlayer: return "TwoPlayer";
        case MyGameType::FourPlayer: return "FourPlayer";
        case MyGameType::Private: return "Private";
    }
    return std::to_string(static_cast<std::int32_t>(type));
}

std::string EnumName(MyGameMode mode) {
    switch (mode) {
        case MyGameMode::Classic: return "Classic";
        case MyGameMode::Master: return "Master";
        case MyGameMode::Quick: return "Quick";
    }
    return std::to_string(static_cast<std::int32_t>(mode));
}

}  // namespace tumbora::game
