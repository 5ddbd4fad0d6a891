/*
 * Builds a new object tree from a template by walking it from the top down. CopySceneTemplate
 * creates the root under the given parent, and CopyParts fills it and calls itself for each child.
 */
#include "account/SceneTemplate.hpp"

#include "platform/engine/UI.hpp"

namespace tumbora::account {
namespace {

void CopyParts(const engine::GameObject& from, engine::GameObject& to) {
    to.transform() = from.transform();
    if (const auto* image = from.GetComponent<engine::Image>()) {
        auto& copy = to.AddComponent<engine::Image>();
        copy.sprite = image->sprite;
        copy.color = image->color;
        copy.type = image->type;
        copy.preserveAspect = image->preserveAspect;
    }
    if (const auto* text = from.GetComponent<engine::Text>()) {
        auto& copy = to.AddComponent<engine::Text>();
        copy.text = text->text;
        copy.color = text->color;
        copy.fontSize = text->fontSize;
        copy.bold = text->bold;
        copy.alignment = text->alignment;
        copy.wrap = text->wrap;
    }
    // A fresh button is added instead of copying the old one, so callers attach their own
    // listeners.
    if (from.GetComponent<engine::Button>()) to.AddComponent<engine::Button>();
    for (size_t i = 0; i < from.childCount(); ++i) {
        const engine::GameObject& part = from.child(i);
        engine::GameObject& c = to.CreateChild(part.name());
        CopyParts(part, c);
        // Children hidden in the template stay hidden in the copy; the root alone is forced active
        // by CopySceneTemplate.
        c.SetActive(part.activeSelf());
    }
}

}  // namespace

engine::GameObject& CopySceneTemplate(const engine::GameObject& prefab,
                                      engine::GameObject& parent) {
    engine::GameObject& copy = parent.CreateChild(prefab.name());
    CopyParts(prefab, copy);
    // Must follow CopyParts, which overwrites the whole transform, scale included.
    copy.transform().localScale = {1, 1, 1};
    copy.SetActive(true);
    return copy;
}

}  // namespace tumbora::account
