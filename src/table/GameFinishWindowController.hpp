#pragma once
// The finish window: one row per seat, the finished seats by place from the top, then the seats
// still playing (unranked when more than one), with the two prizes and the local player's row
// marked.
#include <memory>
#include <vector>

#include "game/PlayerObject.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::table {

class GameFinishWindowController : public engine::Component {
  public:
    using SceneObject = engine::Ref<engine::GameObject>;
    using Seats = std::vector<std::shared_ptr<game::PlayerObject>>;

    SceneObject Window;
    std::vector<SceneObject> AvatarsMain, AvatarsImage, Names, Backgrounds, PrizeMainObjects,
        prizeText, placeIndicators;

    void Start() override;
    void showWindow(const Seats& playersFinished, const Seats& otherPlayers, int firstPlacePrize,
                    int secondPlacePrize);
    // Rows shown, top to bottom: the names (what a test or a screen reader sees).
    std::vector<std::string> ShownNames() const;

  private:
    void FillRow(size_t row, const game::PlayerObject& seat, const std::string& localId);
};

}  // namespace tumbora::table
