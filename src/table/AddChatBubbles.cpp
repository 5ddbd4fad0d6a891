/*
 * Fills each shop list with copies of its template when it starts: AddChatBubbles counts the chat
 * pack names, AddEmojiBubbles reads the pack count from the statics holder, and both pass it to
 * FillList.
 */
#include "table/AddChatBubbles.hpp"

#include "account/SceneTemplate.hpp"
#include "game/StaticStrings.hpp"
#include "net/StaticGameVariablesController.hpp"
#include "platform/engine/Application.hpp"

namespace tumbora::table {
namespace {

void FillList(const engine::Ref<engine::GameObject>& prefab,
              const engine::Ref<engine::GameObject>& parent, int count, const FillShopEntry& fill) {
    if (!prefab || !parent) return;
    for (int i = 0; i < count; ++i) {
        engine::GameObject& entry = account::CopySceneTemplate(*prefab, *parent);
        if (fill) fill(entry, i);
    }
}

}  // namespace

void AddChatBubbles::Start() {
    FillList(prefab, parent, int(game::StaticStrings::chatNames.size()), fillData);
}

void AddEmojiBubbles::Start() {
    int packs = 0;
    if (auto* holder = app().FindIncludingInactive("StaticGameVariablesContainer"))
        if (auto* statics = holder->GetComponent<net::StaticGameVariablesController>())
            packs = statics->packsCount;
    // A packsCount of 6 gives entries 0 to 4; without the holder the count is -1 and no entry is
    // made.
    FillList(prefab, parent, packs - 1, fillData);
}

}  // namespace tumbora::table
