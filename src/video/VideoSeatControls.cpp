#include "video/VideoSeatControls.hpp"

#include "game/GameManager.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/VideoEngine.hpp"
#include "video/IVideoTable.hpp"

namespace tumbora::video {

using game::GameManager;

namespace {
void Show(const engine::Ref<engine::GameObject>& o, bool shown) {
    if (o) o->SetActive(shown);
}
// Whether the seat has a picture to show: a video surface on its avatar.
bool HasPicture(const VideoPanel& panel) {
    if (const engine::GameObject* main = panel.MainObject.get())
        for (size_t i = 0; i < main->childCount(); ++i)
            if (main->child(i).GetComponent<services::VideoSurface>()) return true;
    return false;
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
        // A seat shows its picture only once it has one: until a frame arrives the avatar stays
        // (an empty box would show white), and an arriving surface covers it by itself.
        const bool picture = isActive && HasPicture(panel);
        // The box sits inside the panel's video frame, which shows with it.
        Show(panel.VideoUI, picture);
        Show(panel.VideoBox, picture);
        Show(panel.Avatar, !picture);
        Show(panel.Mask, !picture);
    }
}

void VideoChatController::showHideVideoChat() {
    auto* text = label ? label->GetComponent<engine::Text>() : nullptr;
    if (!text) return;
    const bool enable = text->text == "Enable Video";
    text->text = enable ? "Disable Video" : "Enable Video";
    if (auto* toggle = app().FindObjectOfType<ToggleVideoOnOff>()) toggle->changeVal(enable);
    GameManager::Instance().isVideoLoaded = true;
    // In a running audio call the toggle also turns the call's video on and off.
    if (auto* table = GameManager::Instance().gameGUIController.As<IVideoTable>())
        table->SwitchCallVideo(enable);
}

void TapToEnlarge::Start() {
    startPosition_ = gameObject().WorldPosition();
    startScale_ = transform().localScale;
    if (auto* button = GetComponent<engine::Button>())
        button->onClick.AddListener([this] { OnTap(); });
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
