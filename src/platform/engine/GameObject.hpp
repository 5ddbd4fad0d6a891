#pragma once
// Scene objects: a name, an active flag, a parent and children, a 2D rect transform and
// components. Children are drawn after (above) their parent and in sibling order.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.hpp"
#include "platform/engine/Math.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::engine {

class Application;

// Position of the object's pivot relative to its anchor point in the parent's rectangle, in
// screen units with y up. The anchor is a point of the parent's rectangle (0,0 bottom-left,
// 0.5,0.5 centre); rotation is in degrees about the screen normal, counter-clockwise.
struct RectTransform {
    Vec2 anchoredPosition;
    Vec2 sizeDelta{100, 100};
    Vec3 localScale{1, 1, 1};
    float rotation = 0;
    Vec2 anchor{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
};

class GameObject : public Object {
  public:
    ~GameObject() override;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    Application& app() const { return *app_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);
    bool destroyed() const { return destroyed_; }  // destroyed, gone at the end of the frame

    RectTransform& transform() { return transform_; }
    const RectTransform& transform() const { return transform_; }
    // Where the pivot stands on the screen, and the object's overall scale and rotation.
    Vec2 WorldPosition() const;
    Vec2 WorldScale() const;
    float WorldRotation() const;
    // Sets anchoredPosition so that the pivot stands at a screen position.
    void SetWorldPosition(Vec2 p);

    // Hierarchy. Children are owned by their parent.
    GameObject* parent() const { return parent_; }
    size_t childCount() const { return children_.size(); }
    GameObject& child(size_t i) const { return *children_.at(i); }
    GameObject& CreateChild(std::string name);
    // Moves this object under another (nullptr: to the scene's roots), keeping its local values.
    void SetParent(GameObject* parent);
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling();
    void SetAsFirstSibling();
    GameObject& root();
    std::string Path() const;

    // A descendant by path ("Panel/Timer"), inactive ones included; nullptr if none.
    GameObject* Find(std::string_view path) const;

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *owned;
        Attach(std::move(owned));
        return ref;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (!c->destroying_)
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (auto& c : children_)
            if (auto* t = c->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_) return;
        for (auto& c : components_)
            if (!c->destroying_)
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (auto& c : children_)
            c->GetComponentsInChildren(out, includeInactive);
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  private:
    friend class Application;
    friend class Component;
    GameObject(Application& app, std::string name, GameObject* parent);

    void Attach(std::unique_ptr<Component> component);
    void RefreshActive();
    void Activate(Component& c);
    void Deactivate(Component& c, bool objectGoing);
    void MarkDestroyed();
    void DestroyNow();
    std::unique_ptr<GameObject> Detach();

    Application* app_;
    std::string name_;
    GameObject* parent_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool destroyed_ = false;
    bool persistent_ = false;
    RectTransform transform_;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* Component::GetComponent() const {
    return gameObject_->GetComponent<T>();
}

}  // namespace tumbora::engine
