#pragma once
// Routines: C++20 coroutines stepped by the frame loop. A routine belongs to a component and
// waits with
//     co_await WaitForSeconds{0.5};     // resumes on the first frame at least 0.5 s later
//     co_await WaitUntil{[&]{ return ready; }};   // checked once a frame
//     co_await NextFrame{};             // resumes on the next frame
//     co_await OtherRoutine();          // starts it on the same owner and waits for its end
// A routine starts running at once, up to its first wait. Every wait resumes at the earliest on
// the frame after the one it began in, after the components' Update.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tumbora::engine {

class Component;
class RoutineScheduler;

struct WaitForSeconds {
    double seconds;
};
struct WaitUntil {
    std::function<bool()> condition;
};
struct NextFrame {};

// Names a started routine; 0 names none.
struct RoutineHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const RoutineHandle&) const = default;
};

class Routine {
  public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    enum class Wait : uint8_t { Frame, Time, Until, Child, Done };

    struct promise_type {
        RoutineScheduler* scheduler = nullptr;
        Component* owner = nullptr;
        uint64_t id = 0;
        Wait wait = Wait::Frame;
        bool stopped = false;
        bool running = false;
        uint64_t frame = 0;  // the frame the current wait began in
        double until = 0;
        uint64_t child = 0;
        std::function<bool()> condition;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept {
            wait = Wait::Done;
            return {};
        }
        void return_void() noexcept {}
        void unhandled_exception() { error = std::current_exception(); }

        struct Suspend {
            bool ready = false;
            bool await_ready() const noexcept { return ready; }
            void await_suspend(std::coroutine_handle<>) const noexcept {}
            void await_resume() const noexcept {}
        };
        Suspend await_transform(WaitForSeconds w);
        Suspend await_transform(WaitUntil w);
        Suspend await_transform(NextFrame);
        Suspend await_transform(Routine&& child);
        Suspend await_transform(RoutineHandle started);
    };

    Routine(Routine&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            if (h_) h_.destroy();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    ~Routine() {
        if (h_) h_.destroy();  // never started
    }
    Handle Release() { return std::exchange(h_, {}); }

  private:
    explicit Routine(Handle h) : h_(h) {}
    Handle h_;
};

// Runs the routines of one device.
class RoutineScheduler {
  public:
    RoutineScheduler() = default;
    RoutineScheduler(const RoutineScheduler&) = delete;
    ~RoutineScheduler();

    RoutineHandle Start(Component* owner, Routine routine);
    void Stop(RoutineHandle handle);
    void StopAll(const Component* owner);
    bool IsRunning(RoutineHandle handle) const;

    // Resumes every routine whose wait is over; `now` and `frame` are this frame's.
    void Step(double now, uint64_t frame);
    void SetTime(double now, uint64_t frame) {
        now_ = now;
        frame_ = frame;
    }
    double Now() const { return now_; }
    uint64_t Frame() const { return frame_; }
    size_t Count() const { return byId_.size(); }
    // Receives what a routine throws, with the routine's owner; without a handler it is rethrown
    // to whoever resumed the routine.
    void SetFaultHandler(std::function<void(Component*, std::exception_ptr)> handler) {
        onFault_ = std::move(handler);
    }

  private:
    void Resume(Routine::Handle h);
    bool Due(const Routine::promise_type& p) const;

    std::vector<Routine::Handle> routines_;
    std::unordered_map<uint64_t, Routine::Handle> byId_;
    uint64_t nextId_ = 1;
    double now_ = 0;
    uint64_t frame_ = 0;
    std::function<void(Component*, std::exception_ptr)> onFault_;
};

}  // namespace tumbora::engine
