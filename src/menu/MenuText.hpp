#pragma once
// Texts the menu's windows share.
#include <cstdint>
#include <string>

namespace tumbora::menu {

// A coin amount with its thousands grouped by spaces: 10000 -> "10 000", 0 -> "0".
std::string GroupedCoins(std::int64_t amount);

}  // namespace tumbora::menu
