#pragma once
// Copies of scene templates (list rows, shop entries): the template's transform, picture, text,
// button and input field, and the same for its children at every depth. The copy is active,
// at scale 1, and has no listeners; other components are not copied.
#include "platform/engine/GameObject.hpp"

namespace tumbora::account {

engine::GameObject& CopySceneTemplate(const engine::GameObject& prefab, engine::GameObject& parent);

}  // namespace tumbora::account
