/*
 * Keeps the object tree, drives component hooks as activity changes, and derives screen placement
 * from local transforms. Activity flows downward: SetActive and SetParent call RefreshActive,
 * which runs Activate or Deactivate on the components and then descends into the children.
 * Destruction takes two steps, MarkDestroyed to end pending work and DestroyNow to run the final
 * hooks. World position, scale and rotation are not cached; each call walks up the parents.
 */
#include "platform/engine/GameObject.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/engine/Application.hpp"

namespace tumbora::engine {

GameObject::GameObject(Application& app, std::string name, GameObject* parent)
    : app_(&app), name_(std::move(name)), parent_(parent) {
    activeInHierarchy_ = parent ? parent->activeInHierarchy_ : true;
}

GameObject::~GameObject() = default;

void GameObject::Attach(std::unique_ptr<Component> owned) {
    Component& c = *owned;
    // The back pointer and registration come before Activate, since Awake may already use the
    // object and the application.
    c.gameObject_ = this;
    components_.push_back(std::move(owned));
    app_->Register(&c);
    if (activeInHierarchy_ && !destroyed_) Activate(c);
}

void GameObject::Activate(Component& c) {
    if (c.destroying_) return;
    // Awake does not depend on enabled_: a disabled component on an active object still gets it,
    // once.
    if (!c.awoken_) {
        c.awoken_ = true;
        app_->Guard(&c, "Awake", [&c] { c.Awake(); });
    }
    // Everything is tested again because Awake may have disabled the component or deactivated the
    // object.
    if (c.enabled_ && !c.live_ && activeInHierarchy_ && !c.destroying_) {
        // Set before the hook, so a nested Activate from inside OnEnable does not call it a second
        // time.
        c.live_ = true;
        app_->Guard(&c, "OnEnable", [&c] { c.OnEnable(); });
        // OnEnable may have switched the component off again; Start is then left for a later
        // activation to queue.
        if (c.live_ && !c.started_ && !c.startQueued_) {
            c.startQueued_ = true;
            app_->QueueStart(&c);
        }
    }
}

void GameObject::Deactivate(Component& c, bool objectGoing) {
    if (c.live_) {
        // Cleared before the hook, so an OnDisable that disables its own component does not run
        // twice.
        c.live_ = false;
        app_->Guard(&c, "OnDisable", [&c] { c.OnDisable(); });
    }
    if (objectGoing) app_->routines().StopAll(&c);
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    RefreshActive();
}

void GameObject::RefreshActive() {
    const bool now = activeSelf_ && (!parent_ || parent_->activeInHierarchy_);
    // Children depend on this object only through activeInHierarchy_, so an unchanged value ends
    // the descent. Activating an object under an inactive parent stops here, with activeSelf_ kept
    // for later.
    if (now == activeInHierarchy_) return;
    // Must precede the loop: Activate reads this flag before calling OnEnable.
    activeInHierarchy_ = now;
    // By index: a hook may add components or children.
    for (size_t i = 0; i < components_.size(); ++i) {
        if (now)
            Activate(*components_[i]);
        else
            Deactivate(*components_[i], true);
    }
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->RefreshActive();
}

// Runs no hooks; OnDisable and OnDestroy wait for DestroyNow.
void GameObject::MarkDestroyed() {
    destroyed_ = true;
    // Nothing of a destroyed object runs later than now: its routines and delayed calls end here,
    // while the object itself goes at the end of the frame.
    for (auto& c : components_) {
        app_->routines().StopAll(c.get());
        app_->Cancel(c.get(), {});
    }
    for (auto& c : children_)
        c->MarkDestroyed();
}

// Works in passes: every component here is disabled before the first OnDestroy runs, then the
// children go, and the application forgets the components last, once their hooks are done.
void GameObject::DestroyNow() {
    destroyed_ = true;
    for (size_t i = 0; i < components_.size(); ++i) {
        Component& c = *components_[i];
        // Keeps Activate and SetEnabled from bringing the component back to life during the
        // remaining hooks.
        c.destroying_ = true;
        Deactivate(c, true);
    }
    for (size_t i = 0; i < components_.size(); ++i) {
        Component& c = *components_[i];
        // A component whose object was never active had no Awake, so it gets no OnDestroy either.
        if (c.awoken_) app_->Guard(&c, "OnDestroy", [&c] { c.OnDestroy(); });
    }
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->DestroyNow();
    for (auto& c : components_)
        app_->Forget(c.get());
}

// Takes ownership out of the parent's list or the roots. The caller must store the result, or the
// object is deleted with it; parent_ is left as it was.
std::unique_ptr<GameObject> GameObject::Detach() {
    auto& list = parent_ ? parent_->children_ : app_->roots_;
    auto it = std::find_if(list.begin(), list.end(), [this](auto& p) { return p.get() == this; });
    if (it == list.end()) return nullptr;
    auto owned = std::move(*it);
    list.erase(it);
    return owned;
}

GameObject& GameObject::CreateChild(std::string name) {
    return app_->CreateObject(std::move(name), this);
}

void GameObject::SetParent(GameObject* parent) {
    if (parent == parent_) return;
    for (auto* p = parent; p; p = p->parent_)
        if (p == this) return;  // would make a cycle
    // Has to come before parent_ changes, because Detach looks in the old parent's list.
    auto owned = Detach();
    parent_ = parent;
    (parent ? parent->children_ : app_->roots_).push_back(std::move(owned));
    // The new parent's activity may differ, so a move can itself run OnEnable or OnDisable hooks.
    RefreshActive();
}

int GameObject::GetSiblingIndex() const {
    auto& list = parent_ ? parent_->children_ : app_->roots_;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return int(i);
    return -1;
}

void GameObject::SetSiblingIndex(int index) {
    auto& list = parent_ ? parent_->children_ : app_->roots_;
    int from = GetSiblingIndex();
    if (from < 0) return;
    index = std::clamp(index, 0, int(list.size()) - 1);
    auto owned = std::move(list[from]);
    list.erase(list.begin() + from);
    // The index is the final position, counted after removal: in A B C D, moving A to 2 leaves B C
    // D and then gives B C A D.
    list.insert(list.begin() + index, std::move(owned));
}

void GameObject::SetAsLastSibling() {
    auto& list = parent_ ? parent_->children_ : app_->roots_;
    SetSiblingIndex(int(list.size()) - 1);
}

void GameObject::SetAsFirstSibling() {
    SetSiblingIndex(0);
}

GameObject& GameObject::root() {
    GameObject* g = this;
    while (g->parent_)
        g = g->parent_;
    return *g;
}

std::string GameObject::Path() const {
    return parent_ ? parent_->Path() + "/" + name_ : name_;
}

// Descends one name at a time, taking the first match in sibling order without backtracking: with
// two children named "Panel", "Panel/Timer" searches only the first. An empty path returns this
// object.
GameObject* GameObject::Find(std::string_view path) const {
    const GameObject* at = this;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (auto& c : at->children_)
            if (!c->destroyed_ && c->name_ == part) {
                next = c.get();
                break;
            }
        if (!next) return nullptr;
        at = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(at);
}

// ---- transform

namespace {
// Counter-clockwise with y up: 90 degrees turns (1, 0) into (0, 1), within rounding.
Vec2 Rotate(Vec2 v, float degrees) {
    if (degrees == 0) return v;
    const float r = degrees * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}
}  // namespace

float GameObject::WorldRotation() const {
    return transform_.rotation + (parent_ ? parent_->WorldRotation() : 0.0f);
}

Vec2 GameObject::WorldScale() const {
    Vec2 s{transform_.localScale.x, transform_.localScale.y};
    if (parent_) {
        Vec2 p = parent_->WorldScale();
        s = {s.x * p.x, s.y * p.y};
    }
    return s;
}

// The anchor point relative to the parent's pivot, in the parent's local units.
static Vec2 AnchorOffset(const GameObject& g, Vec2 screen) {
    const auto& t = g.transform();
    if (auto* p = g.parent()) {
        const auto& pt = p->transform();
        // For a 200 by 100 parent with a centred pivot, anchor (0, 0) gives (-100, -50).
        return {(t.anchor.x - pt.pivot.x) * pt.sizeDelta.x,
                (t.anchor.y - pt.pivot.y) * pt.sizeDelta.y};
    }
    // A root is measured from the screen's centre, which is therefore the world origin: on an 800
    // by 600 screen, anchor (1, 1) gives (400, 300).
    return {(t.anchor.x - 0.5f) * screen.x, (t.anchor.y - 0.5f) * screen.y};
}

Vec2 GameObject::WorldPosition() const {
    Vec2 local = AnchorOffset(*this, app_->screenSize()) + transform_.anchoredPosition;
    if (!parent_) return local;
    // Only the parents' scale and rotation move the pivot; the object's own act around it.
    Vec2 ps = parent_->WorldScale();
    return parent_->WorldPosition() +
           Rotate({local.x * ps.x, local.y * ps.y}, parent_->WorldRotation());
}

void GameObject::SetWorldPosition(Vec2 p) {
    Vec2 local = p;
    if (parent_) {
        Vec2 ps = parent_->WorldScale();
        // Undoes WorldPosition in reverse order: translation, then rotation, then scale, and
        // finally the anchor offset.
        Vec2 v = Rotate(p - parent_->WorldPosition(), -parent_->WorldRotation());
        // An axis the parents scale to 0 cannot be inverted, so its local value becomes 0 instead
        // of dividing by zero.
        local = {ps.x != 0 ? v.x / ps.x : 0, ps.y != 0 ? v.y / ps.y : 0};
    }
    transform_.anchoredPosition = local - AnchorOffset(*this, app_->screenSize());
}

}  // namespace tumbora::engine
