#include "video/VideoSeatControls.hpp"

#include "game/GameManager.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/VideoEngine.hpp"
#include "table/GameGUIController.hpp"
#include "table/PlayerAvatarController.hpp"

namespace tumbora::video {

using game::GameManager;

namespace {
void Show(const engine::Ref<engine::GameObject>& o, bool shown) {
    if (o) o->SetActive(shown);
}
}  // namespace

namespace {
bool HasPicture(const table::PlayerAvatarController& panel) {
    if (auto* raw = panel.avatarRawImage ? panel.avatarRawImage->GetComponent<engine::RawImage>() : nullptr)
        if (raw->texture) return true;
    if (const engine::GameObject* main = panel.MainObject.get())
        for (size_t i = 0; i < main->childCount(); ++i)
            if (main->child(i).GetComponent<services::VideoSurface>()) return true;
    return false;
}
}  // namespace

void ToggleVideoOnOff::changeVal(bool isActive) {
    GameManager& gm = GameManager::Instance();
    auto* table = gm.gameGUIController.get();
    if (!table) return;
    const int slots = gm.type == game::MyGameType::Private ? int(table->Players.size()) : 1;
    for (int slot = 0; slot < slots; ++slot) {
        auto* panel = table->Players[slot] ? table->Players[slot]->GetComponent<table::PlayerAvatarController>() : nullptr;
        if (!panel) continue;
        // A seat shows its picture only once it has one: until a frame arrives (a video surface
        // on the avatar, or a texture in the box) the avatar stays, and an arriving surface
        // covers it by itself.
        const bool picture = isActive && HasPicture(*panel);
        // The box sits inside the panel's video frame, which shows with it.
        Show(panel->VideoUI, picture);
        Show(panel->VideoBox, picture);
        Show(panel->Avatar, !picture);
        Show(panel->Mask, !picture);
    }
}

void VideoChatController::showHideVideoChat() {
    auto* text = label ? label->GetComponent<engine::Text>() : nullptr;
    if (!text) return;
    const bool enable = text->text == "Enable Video";
    text->text = enable ? "Disable Video" : "Enable Video";
    if (auto* toggle = app().FindObjectOfType<ToggleVideoOnOff>()) toggle->changeVal(enable);
    GameManager::Instance().isVideoLoaded = true;
}

void TapToEnlarge::Start() {
    startPosition_ = gameObject().WorldPosition();
    startScale_ = transform().localScale;
    if (auto* button = GetComponent<engine::Button>()) button->onClick.AddListener([this] { OnTap(); });
}

void TapToEnlarge::OnTap() {
    enlarged_ = !enlarged_;
    gameObject().SetWorldPosition(enlarged_ ? engine::Vec2{0, 0} : startPosition_);
    transform().localScale = enlarged_ ? enlargedScale_ : startScale_;
    Enlarged(enlarged_);
}

void VideoSphere1::Enlarged(bool enlarged) {
    if (auto* animator = GetComponent<engine::Animator>()) animator->SetEnabled(!enlarged);
}

}  // namespace tumbora::video
