/*
 * Runs one device's frame loop and owns the order in which its objects, routines, delayed calls
 * and scenes change. A frame fixes its time first, then runs callbacks through Guard, and leaves
 * deletions and scene loads to EndOfFrame, so pointers held by the passes before it stay usable.
 * updateList_ is shared by those passes: Forget only blanks a slot, and the list is closed up at
 * the end of the frame. What a callback throws ends in Fault, which logs it and disables the
 * component that owns it.
 */
#include "platform/engine/Application.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace tumbora::engine {

namespace {
// One per thread: a Scope opened on one thread sets no current device on another.
thread_local Application* gCurrent = nullptr;

std::shared_ptr<spdlog::logger> MakeLogger(const std::string& name) {
    // One sink for the loggers made here, so that lines of devices running side by side go through
    // the same lock and do not mix.
    static auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    logger->set_pattern("%H:%M:%S.%e [%n] %l: %v");
    const char* level = std::getenv("TUMBORA_LOG_LEVEL");
    // spdlog turns a level name it does not know into "off", so a misspelt TUMBORA_LOG_LEVEL
    // silences the device.
    logger->set_level(level ? spdlog::level::from_str(level) : spdlog::level::info);
    return logger;
}
}  // namespace

// Members are initialised in the order the class declares them; name_ has to stay ahead of
// logger_, as MakeLogger reads it.
Application::Application(ApplicationOptions options)
    : name_(std::move(options.name)),
      clock_(options.clock),
      settings_(std::move(options.settings)),
      random_(options.seed ? Random(*options.seed) : Random()),
      logger_(options.logger ? std::move(options.logger) : MakeLogger(name_)),
      resources_(std::move(options.resourceRoot)) {
    if (!clock_) {
        ownedClock_ = std::make_unique<RealClock>();
        clock_ = ownedClock_.get();
    }
    if (!settings_) settings_ = std::make_unique<MemorySettings>();
    // time() counts from here, whatever the clock shows: made at clock 100, the device reads 0.5
    // when the clock reads 100.5.
    startTime_ = clock_->Now();
    routines_.SetFaultHandler([this](Component* owner, std::exception_ptr error) {
        Fault(owner, "routine", std::move(error));
    });
}

Application::~Application() {
    // OnDestroy code may ask for Current(), and no frame is running to set it.
    Scope scope(*this);
    // The size is read anew on each turn, so a root created by an OnDestroy is destroyed as well.
    for (size_t i = 0; i < roots_.size(); ++i)
        roots_[i]->DestroyNow();
    // Cleared by hand while the update list and the queues still exist: they are declared after
    // roots_, so member destruction would end them first.
    roots_.clear();
    calls_.clear();
    // Comes last, to include what the OnDestroy callbacks stored.
    SaveSettings();
}

void Application::SaveSettings() {
    try {
        settings_->SaveIfChanged();
    } catch (const SettingsError& e) {
        // Kept in memory; the next change tries again.
        log().error("the stored settings could not be saved: {}", e.what());
    }
}

Application& Application::Current() {
    if (!gCurrent) throw std::logic_error("no current device: call from a frame or inside a Scope");
    return *gCurrent;
}

Application* Application::CurrentOrNull() {
    return gCurrent;
}

// Remembers the device that was current, so scopes nest: a call into device B from a frame of A
// gives A back when it ends.
Application::Scope::Scope(Application& app) : previous_(gCurrent) {
    gCurrent = &app;
}
Application::Scope::~Scope() {
    gCurrent = previous_;
}

// ---- frames

void Application::Frame() {
    Scope scope(*this);
    const double now = clock_->Now() - startTime_;
    // Zero on the first frame, and never negative if the clock steps back. Frames at 0.25 and 0.27
    // get 0 and 0.02.
    deltaTime_ = frameCount_ == 0 ? 0 : std::max(0.0, now - time_);
    time_ = now;
    ++frameCount_;
    routines_.SetTime(time_, frameCount_);

    inbox_.Drain(
        [this](const std::function<void()>& work) { Guard(nullptr, "posted work", work); });
    RunStarts();
    RunUpdates();
    routines_.Step(time_, frameCount_);
    RunDelayedCalls();
    EndOfFrame();
}

void Application::RunStarts() {
    // Start of one component may create others; they start in this same pass.
    while (!startQueue_.empty()) {
        // Taken out of the member because a Start may queue further components, which would grow
        // the vector being walked.
        auto batch = std::move(startQueue_);
        startQueue_.clear();
        for (Component* c : batch) {
            // Forget blanks the entries of components that are deleted while queued.
            if (!c) continue;
            c->startQueued_ = false;
            if (c->live_ && !c->started_) {
                // Set before the call, so a Start that throws is not run a second time.
                c->started_ = true;
                Guard(c, "Start", [c] { c->Start(); });
            }
        }
    }
}

void Application::RunUpdates() {
    // Components registered during this pass get their first Update next frame. Walking by index
    // survives the vector growing, and Forget never shortens it.
    const size_t n = updateList_.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = updateList_[i];
        if (c && c->live_ && c->started_) Guard(c, "Update", [c] { c->Update(); });
    }
}

void Application::Schedule(Component* owner, std::string name, double delay, double repeat,
                           std::function<void()> fn) {
    // Due times build on the frame's time, not the clock's, so calls made in one frame with equal
    // delays fall due together; callSeq_ then keeps them in order.
    calls_.push_back(
        {owner, std::move(name), time_ + std::max(0.0, delay), repeat, callSeq_++, std::move(fn)});
}

void Application::Cancel(const Component* owner, std::string_view name) {
    // Only marks the call, since RunDelayedCalls may be in the middle of its pass; that pass
    // erases marked entries at its end.
    for (auto& call : calls_)
        if (call.owner == owner && (name.empty() || call.name == name)) call.cancelled = true;
}

bool Application::Pending(const Component* owner, std::string_view name) const {
    for (auto& call : calls_)
        if (!call.cancelled && call.owner == owner && (name.empty() || call.name == name))
            return true;
    return false;
}

void Application::RunDelayedCalls() {
    if (calls_.empty()) return;
    // Calls made while this pass runs wait for the next frame, even with no delay.
    const uint64_t limit = callSeq_;
    // Holds sequence numbers instead of pointers or indexes, because running a call can add to
    // calls_ and move its entries. Sorting the pairs runs earlier due times first and equal ones
    // in sequence order.
    std::vector<std::pair<double, uint64_t>> due;
    for (auto& call : calls_)
        if (!call.cancelled && call.seq < limit && call.due <= time_)
            due.emplace_back(call.due, call.seq);
    if (!due.empty()) {
        std::sort(due.begin(), due.end());
        for (auto& [when, seq] : due) {
            auto it = std::find_if(calls_.begin(), calls_.end(),
                                   [seq = seq](const DelayedCall& c) { return c.seq == seq; });
            // An earlier call of this same pass may have cancelled this one.
            if (it == calls_.end() || it->cancelled) continue;
            // A copy, as the stored function could be moved while it runs.
            auto fn = it->fn;
            Component* owner = it->owner;
            std::string name = it->name;  // fn may add calls, which moves this one
            // The entry is settled before fn runs, so fn can cancel its own repeat and the mark
            // holds.
            if (it->repeat < 0) {
                it->cancelled = true;
            } else {
                // Repeat from the time it was due, so the rate does not drift with frame times.
                it->due += it->repeat;
                it->seq = callSeq_++;
            }
            try {
                fn();
            } catch (...) {
                Fault(owner, "delayed call '" + name + "'", std::current_exception());
            }
        }
    }
    std::erase_if(calls_, [](const DelayedCall& c) { return c.cancelled; });
}

void Application::EndOfFrame() {
    // What this frame stored is on disk before the next frame runs (or a kill takes it).
    struct SaveAtEnd {
        Application& app;
        ~SaveAtEnd() { app.SaveSettings(); }
    } saveAtEnd{*this};
    // Components go before objects, while the objects holding them still exist. What an OnDestroy
    // queues here waits for the next frame.
    auto comps = std::move(componentDestroyQueue_);
    componentDestroyQueue_.clear();
    for (Component* c : comps) {
        GameObject& g = c->gameObject();
        c->destroying_ = true;
        g.Deactivate(*c, true);
        if (c->awoken_) Guard(c, "OnDestroy", [c] { c->OnDestroy(); });
        // Has to precede the erase below, which ends the component: the update list and start
        // queue hold raw pointers to it.
        Forget(c);
        std::erase_if(g.components_, [c](auto& p) { return p.get() == c; });
    }

    auto objs = std::move(destroyQueue_);
    destroyQueue_.clear();
    // Made before the first deletion: a queued child can go with its queued parent, and its raw
    // pointer could not tell.
    std::vector<Ref<GameObject>> refs(objs.begin(), objs.end());
    for (auto& ref : refs) {
        GameObject* g = ref.get();
        if (!g) continue;  // went with an ancestor
        g->DestroyNow();
        g->Detach();  // deletes it
    }

    if (pendingScene_) {
        std::string name = std::move(*pendingScene_);
        // Reset before the builder runs, so a LoadScene made by the builder or a sceneLoaded
        // listener stays pending for the next frame.
        pendingScene_.reset();
        // Collected first, since detaching a root changes roots_.
        std::vector<Ref<GameObject>> going;
        for (auto& r : roots_)
            if (!r->persistent_) going.emplace_back(r.get());
        for (auto& ref : going)
            if (GameObject* g = ref.get()) {
                g->DestroyNow();
                g->Detach();
            }
        activeScene_ = name;
        log().info("scene '{}' loaded", name);
        // A builder that throws leaves what it had built in place; the scene still counts as
        // active and sceneLoaded is still invoked.
        Guard(nullptr, "scene '" + name + "'", [&] { scenes_.at(name)(*this); });
        Guard(nullptr, "sceneLoaded", [&] { sceneLoaded.Invoke(name); });
    }

    // Each updateIndex_ must equal its slot, or Forget would miss the component: [A, null, C]
    // becomes [A, C] and C's index goes from 2 to 1.
    if (compactUpdates_) {
        compactUpdates_ = false;
        std::erase(updateList_, nullptr);
        for (size_t i = 0; i < updateList_.size(); ++i)
            updateList_[i]->updateIndex_ = i;
    }
}

void Application::Forget(Component* c) {
    // The identity check keeps a component that was never registered, or was already forgotten,
    // from being counted off twice.
    if (c->updateIndex_ < updateList_.size() && updateList_[c->updateIndex_] == c) {
        updateList_[c->updateIndex_] = nullptr;
        --liveComponents_;
        compactUpdates_ = true;
    }
    std::replace(startQueue_.begin(), startQueue_.end(), c, static_cast<Component*>(nullptr));
    Cancel(c, {});
    routines_.StopAll(c);
}

// ---- faults

void Application::Fault(Component* owner, std::string_view hook, std::exception_ptr error) {
    ++faults_;
    std::string what;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "an exception that is not a std::exception";
    }
    // Without an owner there is nothing to disable, so a repeating call that has none goes on
    // after a throw.
    if (!owner) {
        log().error("{} threw: {}", hook, what);
        return;
    }
    log().error("{} of {} on '{}' threw: {}; the component is disabled", hook, owner->TypeName(),
                owner->gameObject().Path(), what);
    // Disabling runs OnDisable, which may throw in turn: then it is only logged, as enabled_ is
    // already false.
    if (owner->enabled_) owner->SetEnabled(false);
    routines_.StopAll(owner);
    Cancel(owner, {});
}

// ---- objects

GameObject& Application::CreateObject(std::string name, GameObject* parent) {
    auto owned = std::unique_ptr<GameObject>(new GameObject(*this, std::move(name), parent));
    GameObject& ref = *owned;
    (parent ? parent->children_ : roots_).push_back(std::move(owned));
    return ref;
}

void Application::Destroy(GameObject& object) {
    if (object.destroyed_) return;
    // Marked at once, so Find skips the object for the rest of the frame although it is deleted
    // only at the end.
    object.MarkDestroyed();
    destroyQueue_.push_back(&object);
}

void Application::Destroy(Component& component) {
    if (component.destroying_) return;
    component.destroying_ = true;
    routines_.StopAll(&component);
    Cancel(&component, {});
    componentDestroyQueue_.push_back(&component);
}

GameObject* Application::FindIn(std::string_view nameOrPath, bool includeInactive) const {
    auto usable = [&](const GameObject& g) {
        return !g.destroyed_ && (includeInactive || g.activeInHierarchy_);
    };
    if (auto slash = nameOrPath.find('/'); slash != std::string_view::npos) {
        // "Canvas/Board" looks for a root "Canvas" and asks it for "Board"; if that fails, the
        // next root of the same name is tried.
        auto first = nameOrPath.substr(0, slash);
        for (auto& r : roots_)
            if (usable(*r) && r->name_ == first)
                if (GameObject* g = r->Find(nameOrPath.substr(slash + 1)); g && usable(*g))
                    return g;
        return nullptr;
    }
    // Depth first, roots in order.
    std::vector<GameObject*> stack;
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        // Skips the whole subtree, as its children are never pushed.
        if (!usable(*g)) continue;
        if (g->name_ == nameOrPath) return g;
        // Pushed in reverse so that the first child is popped first: A with children B and C, then
        // root D, is visited A, B, C, D.
        for (auto it = g->children_.rbegin(); it != g->children_.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

GameObject* Application::Find(std::string_view nameOrPath) const {
    return FindIn(nameOrPath, false);
}

GameObject* Application::FindIncludingInactive(std::string_view nameOrPath) const {
    return FindIn(nameOrPath, true);
}

void Application::DontDestroyOnLoad(GameObject& object) {
    // Scene loads look at the flag on roots alone, so the whole tree around the object is kept.
    object.root().persistent_ = true;
}

// ---- scenes

void Application::RegisterScene(std::string name, SceneBuilder builder) {
    scenes_[std::move(name)] = std::move(builder);
}

void Application::LoadScene(const std::string& name) {
    if (!scenes_.count(name)) throw std::invalid_argument("no scene named '" + name + "'");
    // A later request in the same frame replaces this one.
    pendingScene_ = name;
}

// ---- application hooks

void Application::SetPaused(bool paused) {
    Scope scope(*this);
    // Set before the callbacks, so they already read the new value from paused().
    paused_ = paused;
    const size_t n = updateList_.size();
    for (size_t i = 0; i < n; ++i)
        if (Component* c = updateList_[i]; c && c->live_)
            Guard(c, "OnApplicationPause", [&] { c->OnApplicationPause(paused); });
    for (auto& l : pauseListeners_)
        Guard(nullptr, "pause listener", [&] { l(paused); });
}

void Application::SetFocused(bool focused) {
    Scope scope(*this);
    const size_t n = updateList_.size();
    for (size_t i = 0; i < n; ++i)
        if (Component* c = updateList_[i]; c && c->live_)
            Guard(c, "OnApplicationFocus", [&] { c->OnApplicationFocus(focused); });
}

void Application::Quit() {
    Scope scope(*this);
    if (quit_) return;
    // Raised first, so a Quit from inside OnApplicationQuit returns at once. Frames are not
    // stopped here; the flag is there for whoever drives them.
    quit_ = true;
    const size_t n = updateList_.size();
    for (size_t i = 0; i < n; ++i)
        if (Component* c = updateList_[i]; c && c->live_)
            Guard(c, "OnApplicationQuit", [c] { c->OnApplicationQuit(); });
}

}  // namespace tumbora::engine
