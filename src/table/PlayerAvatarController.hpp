#pragma once
// A seat's avatar panel: name, picture, timer, place badge, crown, the left-room marker and the
// video call buttons. `Active` says whether the seat still takes turns, `finished` whether it
// has brought its pawns home.
#include <vector>

#include "platform/engine/Audio.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/Resources.hpp"
#include "video/IVideoTable.hpp"

namespace tumbora::table {

class PlayerAvatarController : public engine::Component, public video::IVideoPanel {
  public:
    using SceneObject = engine::Ref<engine::GameObject>;

    SceneObject Name, Avatar, Mask, VideoUI, VideoBox, Timer, leftRoomObject, MainObject, Crown,
        Position;
    std::vector<engine::SpriteRef> PositionSprites;  // badges for places 1, 2, 3, ...
    SceneObject mainAvatarObj, avatarRawImage;
    bool Active = true;
    bool finished = false;
    engine::Ref<engine::AudioSource> PlayerLeftRoomAudio;
    SceneObject redogemObj, GemText, VideoButton, AudioButton, VideoButtonMute, AudioButtonMute,
        callingText;
    // The backing of the name; shown while there is a name to read on it.
    SceneObject NamePlate;

    // The seat's player left: the panel shrinks and shows the left marker (a finished seat keeps
    // its panel).
    void PlayerLeftRoom();
    // Shows the badge of place `index` (1 = first); a place without a badge picture shows the
    // badge without changing its picture.
    void setPositionSprite(int index);
    void PlayerFinishedGame() {}
    void SetName(const std::string& text);
    video::VideoPanel VideoParts() const override {
        return {MainObject, VideoUI, VideoBox, Avatar, Mask};
    }
};

}  // namespace tumbora::table
