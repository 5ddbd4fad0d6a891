#include "game/GameEnums.hpp"

namespace tumbora::game {

std::string EnumName(MyGameType type) {
    switch (type) {
        case MyGameType::TwoPlayer:
            return "TwoPlayer";
        case MyGameType::FourPlayer:
            return "FourPlayer";
        case MyGameType::Private:
            return "Private";
    }
    return std::to_string(static_cast<std::int32_t>(type));
}

std::string EnumName(MyGameMode mode) {
    // The core names only the members; anything else shows as its number.
    const std::string_view name = rules::GameModeName(mode);
    if (rules::ParseGameMode(name)) return std::string(name);
    return std::to_string(static_cast<std::int32_t>(mode));
}

}  // namespace tumbora::game
