#pragma once
// Behaviour attached to a GameObject. The engine calls the lifecycle hooks:
//   Awake      once, when the component exists on an active object (or when it first becomes so)
//   OnEnable   each time it becomes active and enabled
//   Start      once, at the start of the first frame after it became active and enabled
//   Update     every frame while active and enabled (after Start)
//   OnDisable  each time it stops being active and enabled
//   OnDestroy  at the end of the frame it was destroyed in
// plus the application hooks pause, focus and quit. Routines die with the component and with its
// object's deactivation; delayed calls die with the component only.
//
// Whatever a hook, routine, delayed call or control listener throws stops at the engine: it is
// logged with the object's path and the component's type, and that component is disabled (its
// routines and delayed calls end too), while the rest of the frame and the game go on.
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/engine/Object.hpp"
#include "platform/engine/Routine.hpp"

namespace tumbora::engine {

class Application;
class GameObject;
struct RectTransform;

class Component : public Object {
  public:
    ~Component() override;

    GameObject& gameObject() const { return *gameObject_; }
    RectTransform& transform() const;
    Application& app() const;
    const std::string& name() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // Active in hierarchy, enabled and not destroyed.
    bool isActiveAndEnabled() const { return live_; }

    template <class T>
    T* GetComponent() const;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationQuit() {}

    // Routines. Starting one on an inactive object does nothing and returns an empty handle.
    RoutineHandle StartCoroutine(Routine routine);
    void StopCoroutine(RoutineHandle handle);
    void StopAllCoroutines();

    // Delayed calls by name. A new request never cancels an earlier one of the same name.
    void Invoke(std::string name, double delay, std::function<void()> fn);
    void InvokeRepeating(std::string name, double delay, double rate, std::function<void()> fn);
    void CancelInvoke(std::string_view name);  // every pending call of that name
    void CancelInvoke();                       // every pending call of this component
    bool IsInvoking(std::string_view name) const;
    bool IsInvoking() const;

    // The component's type as written in code ("tumbora::engine::Button"), for log lines.
    std::string TypeName() const;

  protected:
    Component() = default;

    // Runs fn as one of this component's callbacks (a control's listeners): a throw is handled as
    // a throwing hook is. Returns whether fn finished.
    template <class F>
    bool Guarded(std::string_view hook, F&& fn) {
        try {
            fn();
            return true;
        } catch (...) {
            Fault(hook, std::current_exception());
            return false;
        }
    }
    void Fault(std::string_view hook, std::exception_ptr error);

  private:
    friend class GameObject;
    friend class Application;

    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool live_ = false;  // OnEnable called, OnDisable not yet
    bool started_ = false;
    bool startQueued_ = false;
    bool destroying_ = false;
    size_t updateIndex_ = 0;
};

}  // namespace tumbora::engine
