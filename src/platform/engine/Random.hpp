#pragma once
// The device's random numbers: uniform draws from one generator per device. Unseeded (from the
// operating system) by default; a simulation seeds it so that runs repeat exactly.
#include <cstdint>

namespace tumbora::engine {

class Random {
public:
    Random();                        // seeded from std::random_device
    explicit Random(uint64_t seed);  // repeatable
    void Seed(uint64_t seed);

    // Uniform integer in [lo, hi], both ends included. lo > hi gives lo.
    int RangeInclusive(int lo, int hi);
    // Uniform integer in [lo, hi), the upper end excluded. lo >= hi gives lo.
    int RangeExclusive(int lo, int hi);
    // Uniform real in [lo, hi], both ends included.
    double Range(double lo, double hi);
    // Raw 64 random bits.
    uint64_t Next();

private:
    uint64_t Below(uint64_t bound);  // uniform in [0, bound), bound > 0
    uint64_t s_[4];
};

// A fast, seedable generator for code without a device (the rules simulator).
uint64_t SplitMix64(uint64_t& state);

}  // namespace tumbora::engine
