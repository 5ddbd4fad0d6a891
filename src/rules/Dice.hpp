#pragma once
// The sixes of a turn. A six earns another roll; the third six in a row ends the turn with no
// move. The count starts at 0 with every turn and is reset by any roll that is not a six only
// (a capture or a pawn reaching home does not reset it).
namespace tumbora::rules {

struct SixRule {
    int SixStepsCount = 0;          // sixes in a row after this roll
    bool nextShotPossible = false;  // the roll itself earns another roll
    bool turnLost = false;          // third six: nothing moves and the turn passes
};

// The six in a row that ends the turn.
inline constexpr int kSixesThatLoseTheTurn = 3;

constexpr SixRule ApplySixRule(int sixStepsCount, int roll) {
    if (roll != 6) return {0, false, false};
    const int sixes = sixStepsCount + 1;
    if (sixes >= kSixesThatLoseTheTurn) return {sixes, false, true};
    return {sixes, true, false};
}

// Highest face a tap (or the turn timer) may roll: after two sixes a tap never rolls a third.
constexpr int MaxTapRoll(int sixStepsCount) {
    return sixStepsCount == 2 ? 5 : 6;
}

}  // namespace tumbora::rules
