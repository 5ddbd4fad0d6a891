/*
 * Maps game modes to names and back; both functions must spell each name alike for a round trip.
 */
#include "rules/Types.hpp"

namespace tumbora::rules {

std::optional<MyGameMode> ParseGameMode(std::string_view name) {
    if (name == "Classic") return MyGameMode::Classic;
    if (name == "Master") return MyGameMode::Master;
    if (name == "Quick") return MyGameMode::Quick;
    return std::nullopt;
}

std::string_view GameModeName(MyGameMode mode) {
    switch (mode) {
        case MyGameMode::Classic:
            return "Classic";
        case MyGameMode::Master:
            return "Master";
        case MyGameMode::Quick:
            return "Quick";
    }
    // Reached for a value outside the enumerators, such as a cast 3; ParseGameMode gives nullopt
    // for this text.
    return "Unknown";
}

}  // namespace tumbora::rules
