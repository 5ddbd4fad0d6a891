/*
 * Updates what a seat's panel shows when its player is named, placed or gone. Leaving clears the
 * name through the same setter that hides the name plate, and parts missing from the scene are
 * skipped.
 */
#include "table/PlayerAvatarController.hpp"

#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::table {

void PlayerAvatarController::SetName(const std::string& text) {
    if (auto* t = Name ? Name->GetComponent<engine::Text>() : nullptr) t->text = text;
    if (NamePlate) NamePlate->SetActive(!text.empty());
}

void PlayerAvatarController::PlayerLeftRoom() {
    if (finished) return;
    if (PlayerLeftRoomAudio) PlayerLeftRoomAudio->Play();
    Active = false;
    SetName("");
    if (MainObject) MainObject->transform().localScale = {0.8f, 0.8f, 0};
    if (leftRoomObject) leftRoomObject->SetActive(true);
}

void PlayerAvatarController::setPositionSprite(int index) {
    if (!Position) return;
    Position->SetActive(true);
    // Places count from 1 and the pictures from 0: with three pictures, place 3 takes element 2
    // and place 4 is only logged.
    if (index < 1 || index > int(PositionSprites.size())) {
        app().log().warn("avatar panel: no badge picture for place {}", index);
        return;
    }
    if (auto* image = Position->GetComponent<engine::Image>())
        image->sprite = PositionSprites[index - 1];
}

}  // namespace tumbora::table
