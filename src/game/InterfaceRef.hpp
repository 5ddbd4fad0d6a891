#pragma once
// A reference to a component through an interface it implements, that turns null when the
// component is destroyed (with its scene), like engine::Ref. This is how a lower layer holds on
// to a higher layer's component: the lower layer declares the interface, the component
// implements it.
#include <concepts>
#include <cstddef>
#include <memory>

#include "platform/engine/Object.hpp"

namespace tumbora::game {

template <class I>
class InterfaceRef {
  public:
    InterfaceRef() = default;
    InterfaceRef(std::nullptr_t) {}
    // An implementation that is not an engine object has no lifetime to follow: it is not held.
    template <class T>
    requires std::derived_from<T, I> InterfaceRef(T* implementation) : ptr_(implementation) {
        const engine::Object* object = nullptr;
        if constexpr (std::derived_from<T, engine::Object>)
            object = implementation;
        else
            object = dynamic_cast<const engine::Object*>(implementation);
        if (object)
            life_ = object->LifeToken();
        else
            ptr_ = nullptr;
    }

    I* get() const { return (ptr_ && !life_.expired()) ? ptr_ : nullptr; }
    I* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

  private:
    I* ptr_ = nullptr;
    std::weak_ptr<void> life_;
};

}  // namespace tumbora::game
