#pragma once
// One device: its clock, objects and scenes, stored settings, random numbers, inbox, logger,
// resources and service clients, and the frame loop that drives them. A program has one; a
// simulation runs several side by side on one virtual clock, each seeing only its own state.
//
// Frame order: deliver the inbox -> Start for new components -> Update -> routines that are due
// -> delayed calls that are due -> end of frame (destroy, scene load).
//
// Exceptions stop at the frame: each callback the engine makes runs under Guard, so a throw ends
// only that callback (and disables its component), never the frame or the program.
#include <spdlog/logger.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/engine/Clock.hpp"
#include "platform/engine/Device.hpp"
#include "platform/engine/Event.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Inbox.hpp"
#include "platform/engine/Random.hpp"
#include "platform/engine/Resources.hpp"
#include "platform/engine/Routine.hpp"
#include "platform/engine/Settings.hpp"

namespace tumbora::engine {

struct ApplicationOptions {
    std::string name = "device";             // prefix of the device's log lines
    Clock* clock = nullptr;                  // not owned; a RealClock when null
    std::unique_ptr<Settings> settings;      // MemorySettings when null
    std::optional<uint64_t> seed;            // unseeded when empty
    std::filesystem::path resourceRoot;      // folder of generated pictures and sounds
    std::shared_ptr<spdlog::logger> logger;  // a stderr logger named after the device when null
};

using SceneBuilder = std::function<void(class Application&)>;

class Application {
  public:
    explicit Application(ApplicationOptions options = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The device whose code is running. Frame() and Scope set it; service callbacks and
    // singletons resolve through it.
    static Application& Current();
    static Application* CurrentOrNull();
    class Scope {
      public:
        explicit Scope(Application& app);
        ~Scope();
        Scope(const Scope&) = delete;

      private:
        Application* previous_;
    };

    // ---- frames and time
    void Frame();
    double time() const { return time_; }            // seconds since the device started
    double deltaTime() const { return deltaTime_; }  // seconds since the previous frame
    uint64_t frameCount() const { return frameCount_; }
    Clock& clock() const { return *clock_; }

    // ---- objects
    GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
    void Destroy(GameObject& object);  // at the end of the frame, with its children
    void Destroy(Component& component);
    // First active object with this name, or with this path from a root ("Canvas/Board").
    GameObject* Find(std::string_view nameOrPath) const;
    // The same, inactive objects included.
    GameObject* FindIncludingInactive(std::string_view nameOrPath) const;
    template <class T>
    T* FindObjectOfType() const {
        for (auto& r : roots_)
            if (!r->destroyed_)
                if (auto* t = r->GetComponentInChildren<T>()) return t;
        return nullptr;
    }
    size_t rootCount() const { return roots_.size(); }
    GameObject& root(size_t i) const { return *roots_.at(i); }
    void DontDestroyOnLoad(GameObject& object);

    // ---- scenes
    void RegisterScene(std::string name, SceneBuilder builder);
    bool HasScene(const std::string& name) const { return scenes_.count(name) != 0; }
    // Takes effect at the end of the frame; an unknown name throws std::invalid_argument.
    void LoadScene(const std::string& name);
    const std::string& activeScene() const { return activeScene_; }
    // Told the scene's name after each scene load, once its builder ran.
    Event<const std::string&> sceneLoaded;

    // ---- application hooks
    void SetPaused(bool paused);
    void SetFocused(bool focused);
    void Quit();
    bool paused() const { return paused_; }
    bool quitRequested() const { return quit_; }
    // For service clients, which are not components but follow the application's pauses.
    void AddPauseListener(std::function<void(bool)> listener) {
        pauseListeners_.push_back(std::move(listener));
    }

    // ---- device facilities
    Settings& prefs() { return *settings_; }
    // Saves the stored settings when they changed; a failure is logged. Called at the end of
    // every frame and when the device ends.
    void SaveSettings();
    Random& random() { return random_; }
    Inbox& inbox() { return inbox_; }
    void Post(std::function<void()> work) { inbox_.Post(std::move(work)); }
    spdlog::logger& log() { return *logger_; }
    const std::string& name() const { return name_; }
    Resources& resources() { return resources_; }
    DeviceState& device() { return device_; }
    const DeviceState& device() const { return device_; }
    RoutineScheduler& routines() { return routines_; }

    // ---- per-device singletons: one instance of T per device, made on first use.
    template <class T>
    T& Singleton() {
        auto key = std::type_index(typeid(T));
        for (auto& [k, p] : singletons_)
            if (k == key) return *static_cast<T*>(p.get());
        auto owned = std::shared_ptr<T>(new T());
        T& ref = *owned;
        singletons_.emplace_back(key, std::move(owned));
        return ref;
    }

    // ---- service clients: one per interface type, set by the program or the simulation world.
    template <class T>
    void SetService(std::shared_ptr<T> service) {
        services_[std::type_index(typeid(T))] = std::move(service);
    }
    template <class T>
    T* Service() const {
        auto it = services_.find(std::type_index(typeid(T)));
        return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // ---- delayed calls (used through Component::Invoke)
    void Schedule(Component* owner, std::string name, double delay, double repeat,
                  std::function<void()> fn);
    void Cancel(const Component* owner, std::string_view name);  // empty name: all of owner's
    bool Pending(const Component* owner, std::string_view name) const;

    size_t componentCount() const { return liveComponents_; }

    // ---- faults
    // Runs one callback of `owner`, or of the device itself when owner is null (posted work, a
    // scene builder, a listener of the device's events). What it throws is logged with the
    // object's path and the component's type, and the component is disabled with its routines
    // and delayed calls. Returns whether fn finished.
    template <class F>
    bool Guard(Component* owner, std::string_view hook, F&& fn) {
        try {
            fn();
            return true;
        } catch (...) {
            Fault(owner, hook, std::current_exception());
            return false;
        }
    }
    void Fault(Component* owner, std::string_view hook, std::exception_ptr error);
    // Callbacks that threw since the device started.
    uint64_t faultCount() const { return faults_; }

    // The logical screen the roots are laid out on (portrait 720x1280 by default).
    Vec2 screenSize() const { return screenSize_; }
    void SetScreenSize(Vec2 size) { screenSize_ = size; }

  private:
    friend class GameObject;
    friend class Component;

    struct DelayedCall {
        Component* owner;
        std::string name;
        double due;
        double repeat;  // < 0: once
        uint64_t seq;
        std::function<void()> fn;
        bool cancelled = false;
    };

    void Register(Component* c) {
        c->updateIndex_ = updateList_.size();
        updateList_.push_back(c);
        ++liveComponents_;
    }
    void QueueStart(Component* c) { startQueue_.push_back(c); }
    void RunStarts();
    void RunUpdates();
    void RunDelayedCalls();
    void EndOfFrame();
    void Forget(Component* c);  // the component is being deleted
    GameObject* FindIn(std::string_view nameOrPath, bool includeInactive) const;

    std::string name_;
    std::unique_ptr<Clock> ownedClock_;
    Clock* clock_;
    double startTime_ = 0;
    double time_ = 0;
    double deltaTime_ = 0;
    uint64_t frameCount_ = 0;

    std::unique_ptr<Settings> settings_;
    Random random_;
    Inbox inbox_;
    std::shared_ptr<spdlog::logger> logger_;
    Resources resources_;
    DeviceState device_;
    RoutineScheduler routines_;

    std::vector<std::unique_ptr<GameObject>> roots_;
    std::vector<Component*> updateList_;
    size_t liveComponents_ = 0;
    std::vector<Component*> startQueue_;
    std::vector<GameObject*> destroyQueue_;
    std::vector<Component*> componentDestroyQueue_;
    std::vector<DelayedCall> calls_;
    uint64_t callSeq_ = 0;

    std::map<std::string, SceneBuilder> scenes_;
    std::string activeScene_;
    std::optional<std::string> pendingScene_;

    bool paused_ = false;
    bool quit_ = false;
    std::vector<std::function<void(bool)>> pauseListeners_;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> singletons_;
    std::map<std::type_index, std::shared_ptr<void>> services_;
    uint64_t faults_ = 0;
    bool compactUpdates_ = false;
    Vec2 screenSize_{720, 1280};
};

// Makes T::Instance() the current device's one instance. T's constructor should be private with
// `friend class engine::Application;` so that there is no other way to make one.
template <class T>
class DeviceSingleton {
  public:
    static T& Instance() { return Application::Current().Singleton<T>(); }
};

}  // namespace tumbora::engine
