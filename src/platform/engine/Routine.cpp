/*
 * Keeps the coroutine frames of started routines and resumes each when its wait is over. Awaiting
 * something records the kind of wait and the current frame number in the promise; Step sets the
 * clock, tests those records through Due, resumes what is due and then destroys the frames that
 * ended or were stopped. routines_ owns the frames in order of start, while byId_ holds just those
 * still running, so an id missing there means the routine is over.
 */
#include "platform/engine/Routine.hpp"

#include <algorithm>

namespace tumbora::engine {

using Suspend = Routine::promise_type::Suspend;

Suspend Routine::promise_type::await_transform(WaitForSeconds w) {
    wait = Wait::Time;
    // Now() is the frame's time, not the wall clock: 0.5 s awaited in a frame at 2.0 is over in
    // the first later frame at 2.5 or after.
    until = scheduler->Now() + w.seconds;
    frame = scheduler->Frame();
    return {};
}

Suspend Routine::promise_type::await_transform(WaitUntil w) {
    wait = Wait::Until;
    condition = std::move(w.condition);
    frame = scheduler->Frame();
    return {};
}

Suspend Routine::promise_type::await_transform(NextFrame) {
    wait = Wait::Frame;
    frame = scheduler->Frame();
    return {};
}

Suspend Routine::promise_type::await_transform(Routine&& child) {
    // The child runs to its own first wait inside Start; if it ends there, the caller goes on
    // without suspending.
    return await_transform(scheduler->Start(owner, std::move(child)));
}

Suspend Routine::promise_type::await_transform(RoutineHandle started) {
    // A routine that already ended (or never started) lets the waiter go on at once.
    if (!scheduler->IsRunning(started)) return {true};
    wait = Wait::Child;
    child = started.id;
    frame = scheduler->Frame();
    return {};
}

RoutineScheduler::~RoutineScheduler() {
    for (auto h : routines_)
        h.destroy();
}

RoutineHandle RoutineScheduler::Start(Component* owner, Routine routine) {
    auto h = routine.Release();
    if (!h) return {};
    auto& p = h.promise();
    p.scheduler = this;
    p.owner = owner;
    p.id = nextId_++;
    // Listed before the first Resume, so the routine can already be found by id or stopped by
    // owner while its body runs.
    routines_.push_back(h);
    byId_.emplace(p.id, h);
    RoutineHandle handle{p.id};
    Resume(h);
    return handle;
}

void RoutineScheduler::Resume(Routine::Handle h) {
    auto& p = h.promise();
    p.running = true;
    h.resume();
    p.running = false;
    if (p.error) {
        auto error = std::exchange(p.error, nullptr);
        p.stopped = true;
        byId_.erase(p.id);
        if (!onFault_) std::rethrow_exception(error);
        onFault_(p.owner, std::move(error));
        return;
    }
    if (p.wait == Routine::Wait::Done) byId_.erase(p.id);
}

void RoutineScheduler::Stop(RoutineHandle handle) {
    auto it = byId_.find(handle.id);
    if (it == byId_.end()) return;
    // Only marks it: a routine that stops itself runs on to its next wait or its end, and Step
    // frees it later.
    it->second.promise().stopped = true;
    byId_.erase(it);
}

void RoutineScheduler::StopAll(const Component* owner) {
    for (auto h : routines_) {
        auto& p = h.promise();
        if (p.owner == owner && !p.stopped && p.wait != Routine::Wait::Done) {
            p.stopped = true;
            byId_.erase(p.id);
        }
    }
}

bool RoutineScheduler::IsRunning(RoutineHandle handle) const {
    return byId_.count(handle.id) != 0;
}

bool RoutineScheduler::Due(const Routine::promise_type& p) const {
    if (p.frame >= frame_) return false;
    switch (p.wait) {
        case Routine::Wait::Frame:
            return true;
        case Routine::Wait::Time:
            return now_ >= p.until;
        case Routine::Wait::Until:
            return p.condition();
        case Routine::Wait::Child:
            // True however the child ended: finished, stopped or failed.
            return byId_.count(p.child) == 0;
        case Routine::Wait::Done:
            return false;
    }
    return false;
}

void RoutineScheduler::Step(double now, uint64_t frame) {
    SetTime(now, frame);
    // Routines started during this pass are appended and wait for the next frame anyway.
    const size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        // Copied out by index because a resumed routine may call Start, which can reallocate
        // routines_.
        auto h = routines_[i];
        auto& p = h.promise();
        if (p.stopped || p.wait == Routine::Wait::Done) continue;
        if (Due(p)) Resume(h);
    }
    // A stopped routine's frame is destroyed here, never while it runs.
    std::erase_if(routines_, [](Routine::Handle h) {
        auto& p = h.promise();
        if ((p.stopped || p.wait == Routine::Wait::Done) && !p.running) {
            h.destroy();
            return true;
        }
        return false;
    });
}

}  // namespace tumbora::engine
