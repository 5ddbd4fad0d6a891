#pragma once
// An automatic player for a simulated device: acts on the table as a person would, through the
// scene's own buttons. When its die is offered it taps it, when pawns are highlighted it taps
// one, each after a short thought; on some turns it does nothing and lets the turn timer act.
#include <cstdint>

#include "platform/engine/Component.hpp"

namespace tumbora::sim {

struct AutoPlayerOptions {
    double thinkSeconds = 0.4;  // from an offer to the tap
    double idleChance = 0;      // chance that a turn is left to the timer (0..1)
};

class AutoPlayer : public engine::Component {
  public:
    AutoPlayerOptions options;
    int taps = 0;       // dice and pawns tapped
    int idleTurns = 0;  // turns left to the timer

    void Update() override;

  private:
    bool TapDie();
    bool TapPawn();
    double offeredAt_ = -1;  // when the current offer was first seen
    bool idle_ = false;      // this offer is left to the timer
};

}  // namespace tumbora::sim
