#pragma once
// Small helpers of the table's files: texts of scene objects, showing and hiding.
#include <string>

#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::table::detail {

inline void SetText(const engine::Ref<engine::GameObject>& object, const std::string& text) {
    if (auto* t = object ? object->GetComponent<engine::Text>() : nullptr) t->text = text;
}
// A button's label: the text on the button or on the first of its parts that has one.
inline void SetButtonText(const engine::Ref<engine::GameObject>& button, const std::string& text) {
    if (auto* t = button ? button->GetComponentInChildren<engine::Text>(true) : nullptr) t->text = text;
}
inline void Show(const engine::Ref<engine::GameObject>& object, bool shown) {
    if (object) object->SetActive(shown);
}
}  // namespace tumbora::table::detail
