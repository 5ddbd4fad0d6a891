#pragma once
// The shop lists of chat packs and emoji packs: one entry per pack, copied from the shop's
// entry template into its list when the list starts, each filled with its pack's index by the
// shop.
#include <functional>

#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::table {

// Fills one entry with its pack index (the shop's fillData); empty: entries stay as copied.
using FillShopEntry = std::function<void(engine::GameObject& entry, int index)>;

// One entry per chat pack (StaticStrings::chatNames, indexes 0 to 5).
class AddChatBubbles : public engine::Component {
  public:
    engine::Ref<engine::GameObject> prefab;  // the shop entry template
    engine::Ref<engine::GameObject> parent;  // the shop list
    FillShopEntry fillData;
    void Start() override;
};

// One entry per paid emoji pack: indexes 0 to packsCount - 2 (pack 0 is free).
class AddEmojiBubbles : public engine::Component {
  public:
    engine::Ref<engine::GameObject> prefab;
    engine::Ref<engine::GameObject> parent;
    FillShopEntry fillData;
    void Start() override;
};

}  // namespace tumbora::table
