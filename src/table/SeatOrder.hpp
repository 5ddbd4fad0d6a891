#pragma once
// The seat order every device of a table computes alike: the seats sorted by id with the root
// collation of Unicode (the same tables on every device, whatever its locale).
#include <memory>
#include <string>
#include <vector>

#include "game/PlayerObject.hpp"

namespace tumbora::table {

// -1, 0 or 1 as `a` sorts before, with or after `b` in the root collation.
int CompareIds(const std::string& a, const std::string& b);

// Bubble sort by id, as many passes as seats; equal ids keep their arrival order.
void SortSeats(std::vector<std::shared_ptr<game::PlayerObject>>& seats);

}  // namespace tumbora::table
