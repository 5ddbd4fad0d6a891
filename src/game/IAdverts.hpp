#pragma once
// What the table asks of the advert controller (menu::AdControllerNew, a higher layer): the
// interstitial at the end of a game.
namespace tumbora::game {

class IAdverts {
  public:
    virtual ~IAdverts() = default;
    // Shows the loaded interstitial, if one is loaded, and asks for the next.
    virtual void showInterestitialAd() = 0;
};

}  // namespace tumbora::game
