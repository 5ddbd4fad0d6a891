/*
 * Forwards a component's requests to its object and application. Delayed calls, routines and
 * faults go to the application with this component as their owner, so they can later be ended by
 * owner. Enabling goes to the object's Activate and Deactivate, which run the hooks. Nearly
 * everything here goes through gameObject_, which is set on attachment, so a constructor cannot
 * use it.
 */
#include "platform/engine/Component.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"

namespace tumbora::engine {

Component::~Component() = default;

RectTransform& Component::transform() const {
    return gameObject_->transform();
}
Application& Component::app() const {
    return gameObject_->app();
}
const std::string& Component::name() const {
    return gameObject_->name();
}

std::string Component::TypeName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

void Component::Fault(std::string_view hook, std::exception_ptr error) {
    app().Fault(this, hook, std::move(error));
}

void Component::SetEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    // Once destruction has begun only the flag changes; the object runs the last OnDisable itself.
    if (destroying_) return;
    if (value) {
        // On an inactive object the flag is just stored, and Activate reads it when the object
        // becomes active.
        if (gameObject_->activeInHierarchy()) gameObject_->Activate(*this);
    } else {
        // Passing false leaves routines running: disabling alone does not end them.
        gameObject_->Deactivate(*this, false);
    }
}

RoutineHandle Component::StartCoroutine(Routine routine) {
    if (destroying_ || !gameObject_->activeInHierarchy()) {
        app().log().warn("routine not started: '{}' is inactive", gameObject_->Path());
        return {};
    }
    return app().routines().Start(this, std::move(routine));
}

void Component::StopCoroutine(RoutineHandle handle) {
    app().routines().Stop(handle);
}
void Component::StopAllCoroutines() {
    app().routines().StopAll(this);
}

void Component::Invoke(std::string name, double delay, std::function<void()> fn) {
    if (destroying_) return;
    app().Schedule(this, std::move(name), delay, -1, std::move(fn));
}

void Component::InvokeRepeating(std::string name, double delay, double rate,
                                std::function<void()> fn) {
    if (destroying_) return;
    // Invoke passes -1 for a single call, so a negative rate is raised to 0 to stay distinct from
    // it.
    app().Schedule(this, std::move(name), delay, rate < 0 ? 0 : rate, std::move(fn));
}

void Component::CancelInvoke(std::string_view name) {
    // An empty name is ignored because Cancel takes an empty one to mean every call of this
    // component.
    if (!name.empty()) app().Cancel(this, name);
}
void Component::CancelInvoke() {
    app().Cancel(this, {});
}
bool Component::IsInvoking(std::string_view name) const {
    return app().Pending(this, name);
}
bool Component::IsInvoking() const {
    return app().Pending(this, {});
}

}  // namespace tumbora::engine
