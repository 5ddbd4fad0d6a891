/*
 * Puts seats in id order by swapping neighbours that CompareIds finds out of order, with one
 * lazily made ICU collator behind the comparisons and an exception if it cannot be made.
 */
#include "table/SeatOrder.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace tumbora::table {

namespace {

const icu::Collator& RootCollator() {
    // Built once; a collator is safe to share for comparisons.
    static const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(
            icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !c) throw std::runtime_error("ICU root collator unavailable");
        return c;
    }();
    return *collator;
}

}  // namespace

int CompareIds(const std::string& a, const std::string& b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = RootCollator().compareUTF8(a, b, status);
    // Plain byte order stands in when ICU reports an error, so the caller still gets -1, 0 or 1.
    if (U_FAILURE(status)) return a < b ? -1 : (a == b ? 0 : 1);
    return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

// Seats with ids c, a, b stand as a, b, c after the first pass; the later passes then swap
// nothing.
void SortSeats(std::vector<std::shared_ptr<game::PlayerObject>>& seats) {
    for (size_t pass = 0; pass < seats.size(); ++pass)
        for (size_t i = 0; i + 1 < seats.size(); ++i)
            if (CompareIds(seats[i]->id, seats[i + 1]->id) == 1) std::swap(seats[i], seats[i + 1]);
}

}  // namespace tumbora::table
