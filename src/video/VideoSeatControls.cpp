#include "video/VideoSeatControls.hpp"

#include "game/GameManager.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/UI.hpp"
#include "video/IVideoTable.hpp"

namespace tumbora::video {

using game::GameManager;

namespace {
void Show(const engine::Ref<engine::GameObject>& o, bool shown) {
    if (o) o->SetActive(shown);
}
}  // namespace

void ToggleVideoOnOff::changeVal(bool isActive) {
    GameManager& gm = GameManager::Instance();
    auto* table = gm.gameGUIController.As<IVideoTable>();
    if (!table) return;
    const int slots = gm.type == game::MyGameType::Private ? table->SlotCount() : 1;
    for (int slot = 0; slot < slots; ++slot) {
        engine::GameObject* object = table->SlotObject(slot);
        auto* parts = object ? object->GetComponent<IVideoPanel>() : nullptr;
        if (!parts) continue;
        const VideoPanel panel = parts->VideoParts();
        // The box sits inside the panel's video frame, which shows with it.
        Show(panel.VideoUI, isActive);
        Show(panel.VideoBox, isActive);
        Show(panel.Avatar, !isActive);
        Show(panel.Mask, !isActive);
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
