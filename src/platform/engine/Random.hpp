#pragma once
// The device's random numbers: uniform draws from one generator per device. Unseeded (from the
// operating system) by default; a simulation seeds it so that runs repeat exactly.
#include <cstdint>

#include "platform/prng/Xoshiro256.hpp"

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
    prng::Xoshiro256 generator_{0};
};

}  // namespace tumbora::engine
