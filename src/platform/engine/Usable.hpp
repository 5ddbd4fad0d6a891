#pragma once
// A control that does nothing must not look as if it would.
namespace tumbora::engine {

class GameObject;

// Makes the object's button take taps or not, and its picture look so (greyed when it takes
// none).
void SetUsable(GameObject* o, bool usable);

}  // namespace tumbora::engine
