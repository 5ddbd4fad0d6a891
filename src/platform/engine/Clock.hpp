#pragma once
// Time sources. Components never read the system time: they ask their device, whose clock is a
// RealClock in the programs and a VirtualClock in tests and simulations. RealClock is the one
// place a device reads the real time, for both its frame time and its calendar.
#include <chrono>
#include <ctime>

namespace tumbora::engine {

// A moment of the calendar, and how far the device's local zone stood ahead of UTC at it.
struct CalendarTime {
    std::chrono::system_clock::time_point utc;
    std::chrono::seconds utcOffset{0};
};

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since some fixed origin; never decreases.
    virtual double Now() const = 0;
    // The calendar date and time (dates a player's record keeps, such as the last free spin).
    virtual CalendarTime Calendar() const = 0;
};

class RealClock final : public Clock {
  public:
    RealClock() : origin_(std::chrono::steady_clock::now()) {}
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
    }
    CalendarTime Calendar() const override {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        localtime_r(&seconds, &local);
        return {now, std::chrono::seconds(local.tm_gmtoff)};
    }

  private:
    std::chrono::steady_clock::time_point origin_;
};

// Time that moves only when told to. Shared by every device of a simulation. Its calendar starts
// at a fixed UTC moment and moves with it, so a simulated run repeats exactly.
class VirtualClock final : public Clock {
  public:
    // 2024-01-01 00:00 UTC.
    static constexpr std::chrono::seconds kCalendarStart{1'704'067'200};

    explicit VirtualClock(double start = 0) : now_(start) {}
    double Now() const override { return now_; }
    CalendarTime Calendar() const override {
        const auto since = std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(now_));
        return {std::chrono::system_clock::time_point(kCalendarStart) + since,
                std::chrono::seconds(0)};
    }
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
