#pragma once
// The board's topology: which squares exist, the path of each of the four board places, and which
// squares are protected. Screen positions live with the scene (scenes/BoardGeometry.hpp).
//
// Square ids:
//   0..51   the shared track, in the direction of play; track square 13*p is the start square of
//           board place p, so place p's path is place 0's path turned by 13 track squares;
//   52..71  the home columns, five squares per place (52 + 5*p + k, k = 0 nearest the track);
//   72..75  the homes, one per place (72 + p).
// A path has 57 squares: index 0 is the start, indices 0..50 are track squares, 51..55 the home
// column and 56 the home. The home stretch, which the Master lock closes, is indices 51..56.
#include <array>

#include "rules/Types.hpp"

namespace tumbora::rules {

inline constexpr int kPlaceCount = 4;
inline constexpr int kTrackLength = 52;
inline constexpr int kPlaceStride = 13;  // track squares from one place's start to the next
inline constexpr int kStarOffset = 8;    // a star square lies 8 squares after each start
inline constexpr int kHomeColumnLength = 5;
inline constexpr int kPathLength = 57;
inline constexpr int kLastTrackIndex = 50;
inline constexpr int kHomeIndex = kPathLength - 1;
inline constexpr int kHomeStretchStart = kPathLength - 6;
inline constexpr int kSquareCount = kTrackLength + kPlaceCount * kHomeColumnLength + kPlaceCount;
// The places' starts share the track evenly; a path is its track part, its home column and its
// home, and the home stretch is the column and the home; every square id fits a SquareId.
static_assert(kPlaceStride * kPlaceCount == kTrackLength);
static_assert(kPathLength == kLastTrackIndex + 1 + kHomeColumnLength + 1);
static_assert(kHomeStretchStart == kLastTrackIndex + 1);
static_assert(kSquareCount <= 1 << (8 * sizeof(SquareId)));

constexpr SquareId TrackSquare(int t) {
    return SquareId(((t % kTrackLength) + kTrackLength) % kTrackLength);
}
constexpr SquareId HomeColumnSquare(int place, int k) {
    return SquareId(kTrackLength + kHomeColumnLength * place + k);
}
constexpr SquareId HomeSquare(int place) {
    return SquareId(kTrackLength + kPlaceCount * kHomeColumnLength + place);
}
constexpr SquareId StartSquare(int place) {
    return TrackSquare(kPlaceStride * place);
}

constexpr bool IsTrackSquare(SquareId s) {
    return s < kTrackLength;
}
// The four start squares and the four stars: no captures and no joints happen there.
constexpr bool IsProtectedSquare(SquareId s) {
    return IsTrackSquare(s) && (s % kPlaceStride == 0 || s % kPlaceStride == kStarOffset);
}

namespace detail {
constexpr std::array<std::array<SquareId, kPathLength>, kPlaceCount> MakePaths() {
    std::array<std::array<SquareId, kPathLength>, kPlaceCount> paths{};
    for (int p = 0; p < kPlaceCount; ++p) {
        for (int i = 0; i <= kLastTrackIndex; ++i)
            paths[p][i] = TrackSquare(kPlaceStride * p + i);
        for (int k = 0; k < kHomeColumnLength; ++k)
            paths[p][kLastTrackIndex + 1 + k] = HomeColumnSquare(p, k);
        paths[p][kHomeIndex] = HomeSquare(p);
    }
    return paths;
}
}  // namespace detail

// Path of each board place: kPaths[place][index] is a square id.
inline constexpr auto kPaths = detail::MakePaths();

constexpr SquareId PathSquare(int place, int index) {
    return kPaths[place][index];
}

}  // namespace tumbora::rules
