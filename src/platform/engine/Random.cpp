#include "platform/engine/Random.hpp"

#include <random>

namespace tumbora::engine {

__extension__ typedef unsigned __int128 u128;

Random::Random() {
    std::random_device rd;
    Seed((uint64_t(rd()) << 32) ^ rd());
}

Random::Random(uint64_t seed) : generator_(seed) {}

void Random::Seed(uint64_t seed) {
    generator_.Seed(seed);
}

// xoshiro256**: small state, fast, and the same sequence on every platform.
uint64_t Random::Next() {
    return generator_.Next();
}

// Lemire's nearly divisionless method: exact uniformity without modulo bias.
uint64_t Random::Below(uint64_t bound) {
    u128 m = u128(Next()) * bound;
    uint64_t low = uint64_t(m);
    if (low < bound) {
        uint64_t threshold = (0 - bound) % bound;
        while (low < threshold) {
            m = u128(Next()) * bound;
            low = uint64_t(m);
        }
    }
    return uint64_t(m >> 64);
}

int Random::RangeInclusive(int lo, int hi) {
    if (lo >= hi) return lo;
    return int(int64_t(lo) + int64_t(Below(uint64_t(int64_t(hi) - lo + 1))));
}

int Random::RangeExclusive(int lo, int hi) {
    if (lo >= hi) return lo;
    return int(int64_t(lo) + int64_t(Below(uint64_t(int64_t(hi) - lo))));
}

double Random::Range(double lo, double hi) {
    if (lo >= hi) return lo;
    // 53 random bits over [0, 2^53]: both ends can come out.
    const uint64_t k = Below((1ULL << 53) + 1);
    return lo + (hi - lo) * (double(k) / double(1ULL << 53));
}

}  // namespace tumbora::engine
