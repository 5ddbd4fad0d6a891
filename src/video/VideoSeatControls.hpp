#pragma once
// The game scene's video controls: the toggle that shows video pictures instead of avatars, the
// "Enable Video" button, and the tap-to-enlarge components of picture objects.
#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Math.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::video {

// Shows the seats' video boxes instead of their avatars: at a private table on every seat panel,
// elsewhere only on the local one (slot 0).
class ToggleVideoOnOff : public engine::Component {
  public:
    void changeVal(bool isActive);
};

// A button with a text label: "Enable Video" turns the pictures on and reads "Disable Video",
// which turns them off again. In a running audio call it turns the call's video on and off.
class VideoChatController : public engine::Component {
  public:
    engine::Ref<engine::GameObject> label;  // the button's text object
    void showHideVideoChat();
};

// A picture that a tap enlarges and a second tap puts back where and as large as it was when the
// component started.
class TapToEnlarge : public engine::Component {
  public:
    void Start() override;
    void OnTap();
    bool enlarged() const { return enlarged_; }

  protected:
    explicit TapToEnlarge(engine::Vec3 enlargedScale) : enlargedScale_(enlargedScale) {}
    virtual void Enlarged(bool /*enlarged*/) {}

  private:
    engine::Vec3 enlargedScale_;
    engine::Vec2 startPosition_;
    engine::Vec3 startScale_;
    bool enlarged_ = false;
};

class Player2VideoUI final : public TapToEnlarge {
  public:
    Player2VideoUI() : TapToEnlarge({1, 2.1f, 1}) {}
};
class Player3VideoUI final : public TapToEnlarge {
  public:
    Player3VideoUI() : TapToEnlarge({1, 2.1f, 1}) {}
};
class Player4VideoUI final : public TapToEnlarge {
  public:
    Player4VideoUI() : TapToEnlarge({1, 2.1f, 1}) {}
};
// Its object's animator stops while it is enlarged.
class VideoSphere1 final : public TapToEnlarge {
  public:
    VideoSphere1() : TapToEnlarge({150, 150, 1}) {}

  private:
    void Enlarged(bool enlarged) override;
};

}  // namespace tumbora::video
