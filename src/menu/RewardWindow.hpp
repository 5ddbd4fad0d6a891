#pragma once
// The reward window ("You have got 1000 coins. Yayyyyyy"), the coin counters of the menu and
// the invitation reward text.
#include <string>

#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::menu {

inline const std::string kRewardWindowName = "RewardWindow";

// Builds the reward window under `canvas`, hidden.
engine::GameObject& BuildRewardWindow(engine::GameObject& canvas);
// Opens it (InitMenuScript.showrewardDiag); nothing when the scene has none.
void showrewardDiag(engine::Application& app);
std::string RewardText();

// A coin counter: every 0.2 s, from 0.2 s after it is made, shows the player record's coins
// when they changed, grouped ("10 000"). Its text is the object's own Text.
class UpdateCoinsFrameValue : public engine::Component {
  public:
    void Start() override;
    int shown() const { return shown_; }

  protected:
    virtual int Value() const;

  private:
    void Refresh();
    int shown_ = -1;
    bool first_ = true;
};

// The same for gems, which the record always reports as 0.
class UpdateGemsFrameValue : public UpdateCoinsFrameValue {
  protected:
    int Value() const override;
};

// "Earn 250 coins" on its object's Text, set when it is made.
class InviteRewardTextScript : public engine::Component {
  public:
    void Awake() override;
};

}  // namespace tumbora::menu
