#pragma once
// The player information window: a seat's picture, name and record figures (earnings, coins,
// games, wins and the win rate).
#include <string>

#include "game/MyPlayerData.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/Resources.hpp"

namespace tumbora::table {

class PlayerInfoController : public engine::Component {
  public:
    using SceneObject = engine::Ref<engine::GameObject>;

    SceneObject window, avatar, playername;
    engine::SpriteRef avatarSprite;
    SceneObject TotalEarningsValue, CurrentMoneyValue, GamesWonValue, WinRateValue,
        TwoPlayerWinsValue, FourPlayerWinsValue, FourPlayerWinsText, GamesPlayedValue;
    int index = 0;
    engine::SpriteRef defaultAvatar;
    SceneObject addFriendButton, editProfileButton, EditButton;

    void Start() override;
    void ShowPlayerInfo(engine::SpriteRef avatarSprite, const std::string& name,
                        const account::MyPlayerData& data);
    // For buttons bound in the scene: 0 is the local player, others index the seats.
    void ShowPlayerInfo(int index);
    void FillData(engine::SpriteRef avatarSprite, const std::string& name,
                  const account::MyPlayerData& data);

    // "wins / games x 100" rounded half to even, then "%"; "0%" without wins or games.
    static std::string WinRate(int wins, int games);
};

}  // namespace tumbora::table
