/*
 * Builds and opens the reward window and keeps the menu's coin, gem and invitation texts current.
 * The counters share one polling loop: Start sets up the repeat, Refresh compares the value with
 * the one last shown, and the gem counter replaces only Value. Opening the window needs one built
 * beforehand, since it is looked up by name.
 */
#include "menu/RewardWindow.hpp"

#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "menu/MenuText.hpp"
#include "menu/MenuWidgets.hpp"

namespace tumbora::menu {

using engine::Color;
using game::StaticStrings;

std::string RewardText() {
    return "You have got " + std::to_string(StaticStrings::rewardForVideoAdToShow) +
           " coins. Yayyyyyy";
}

engine::GameObject& BuildRewardWindow(engine::GameObject& canvas) {
    engine::GameObject& w = Window(canvas, kRewardWindowName, "Reward", {600, 520});
    engine::GameObject& panel = PanelOf(w);
    Picture(Child(panel, "Coin", {0, 70}, {130, 130}), "Sprites/coin", {130, 130});
    Label(panel, "Text", {0, -60}, RewardText(), 32, {520, 100});
    auto& ok = TextButton(panel, "OkButton", {0, -180}, "Sprites/button_green", "OK");
    ok.onClick.AddListener([ref = engine::Ref<engine::GameObject>(&w)] {
        if (ref) ref->SetActive(false);
    });
    return w;
}

void showrewardDiag(engine::Application& app) {
    // OK only deactivates the window, so the search must include inactive objects.
    if (auto* w = app.FindIncludingInactive(kRewardWindowName)) {
        // The path must match the names given in BuildRewardWindow.
        if (auto* text = w->Find("Panel/Text"))
            if (auto* label = text->GetComponent<engine::Text>()) label->text = RewardText();
        Open(*w);
    }
}

void UpdateCoinsFrameValue::Start() {
    InvokeRepeating("UpdateValue", 0.2, 0.2, [this] { Refresh(); });
}

int UpdateCoinsFrameValue::Value() const {
    return game::GameManager::Instance().myPlayerData.GetCoins();
}

int UpdateGemsFrameValue::Value() const {
    return game::GameManager::Instance().myPlayerData.GetGems();
}

void UpdateCoinsFrameValue::Refresh() {
    const int value = Value();
    // first_ forces the first write even if the value equals the initial shown_ of -1; after that
    // an unchanged value leaves the text alone.
    if (!first_ && value == shown_) return;
    first_ = false;
    shown_ = value;
    if (auto* text = GetComponent<engine::Text>()) text->text = GroupedCoins(value);
}

void InviteRewardTextScript::Awake() {
    if (auto* text = GetComponent<engine::Text>())
        text->text = "Earn " + std::to_string(StaticStrings::rewardCoinsForFriendInvite) + " coins";
}

}  // namespace tumbora::menu
