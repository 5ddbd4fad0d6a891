#include "menu/MenuText.hpp"

namespace tumbora::menu {

std::string GroupedCoins(std::int64_t amount) {
    const bool negative = amount < 0;
    // Digits of the magnitude, computed unsigned so that the lowest value has one too.
    std::uint64_t rest = negative ? 0 - std::uint64_t(amount) : std::uint64_t(amount);
    std::string digits;
    int n = 0;
    do {
        if (n > 0 && n % 3 == 0) digits.insert(digits.begin(), ' ');
        digits.insert(digits.begin(), char('0' + rest % 10));
        rest /= 10;
        ++n;
    } while (rest > 0);
    return negative ? "-" + digits : digits;
}

}  // namespace tumbora::menu
