#pragma once
// The holder of the built-in pictures, on the object named "StaticGameVariablesContainer" of
// the login scene. It survives every later scene load, so any scene can find it by that name.
#include <vector>

#include "game/MyPlayerData.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/Resources.hpp"

namespace tumbora::net {

class StaticGameVariablesController : public engine::Component, public account::IBuiltInAvatars {
  public:
    // Avatar pictures in index order: a player record's "AvatarIndex" is an index here.
    std::vector<engine::SpriteRef> avatars;
    std::vector<engine::SpriteRef> emoji;
    int emojiPerPack = 0;
    int packsCount = 0;

    void Start() override { app().DontDestroyOnLoad(gameObject()); }
    const std::vector<engine::SpriteRef>& BuiltInAvatars() const override { return avatars; }

    // Removes the holder; lookups by name stop finding it at once.
    void destroy() { app().Destroy(gameObject()); }
};

}  // namespace tumbora::net
