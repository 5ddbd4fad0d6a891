#pragma once
// Time sources. Components never read the system time: they ask their device, whose clock is a
// RealClock in the programs and a VirtualClock in tests and simulations.
#include <chrono>

namespace tumbora::engine {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since some fixed origin; never decreases.
    virtual double Now() const = 0;
};

class RealClock final : public Clock {
public:
    RealClock() : origin_(std::chrono::steady_clock::now()) {}
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
    }

private:
    std::chrono::steady_clock::time_point origin_;
};

// Time that moves only when told to. Shared by every device of a simulation.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double start = 0) : now_(start) {}
    double Now() const override { return now_; }
    void Advance(double seconds) {
        if (seconds > 0) now_ += seconds;
    }
    void AdvanceTo(double t) {
        if (t > now_) now_ = t;
    }

private:
    double now_;
};

}  // namespace tumbora::engine
