/*
 * Fills the player window with a profile and its game statistics, either from data handed in or
 * from a seat of the running game. Both ways end in the same filling step, which falls back on the
 * avatar picture remembered at start, so Start has to run before the window is first filled.
 */
#include "table/PlayerInfoController.hpp"

#include <cmath>

#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::table {

namespace {

void SetText(const engine::Ref<engine::GameObject>& object, const std::string& text) {
    if (auto* t = object ? object->GetComponent<engine::Text>() : nullptr) t->text = text;
}
void Show(const engine::Ref<engine::GameObject>& object, bool shown) {
    if (object) object->SetActive(shown);
}

}  // namespace

// Whole percent, rounded to nearest: 2 wins in 3 games give 66 remainder 2, and 4 > 3 makes it
// 67%. On a tie the even number wins: 1 of 8 stays at 12%, 3 of 8 goes from 37 to 38%.
std::string PlayerInfoController::WinRate(int wins, int games) {
    if (wins == 0 || games == 0) return "0%";
    // Exact in integers: twice the remainder against the divisor decides, a tie goes to even.
    const long long num = 100LL * wins, den = games;
    long long q = num / den, r = num % den;
    // Division rounds toward zero, so -1 win in 3 games gives -33 remainder -1; this makes it -34
    // remainder 2, and the rounding below returns -33.
    if (r < 0) {  // keep the remainder non-negative for negative records
        r += den;
        --q;
    }
    if (2 * r > den || (2 * r == den && q % 2 != 0)) ++q;
    return std::to_string(q) + "%";
}

void PlayerInfoController::Start() {
    if (!game::StaticStrings::isFourPlayerModeEnabled) {
        Show(FourPlayerWinsValue, false);
        Show(FourPlayerWinsText, false);
    }
    if (auto* image = avatar ? avatar->GetComponent<engine::Image>() : nullptr)
        defaultAvatar = image->sprite;
}

void PlayerInfoController::ShowPlayerInfo(engine::SpriteRef sprite, const std::string& name,
                                          const account::MyPlayerData& data) {
    Show(editProfileButton, false);
    Show(addFriendButton, true);
    Show(window, true);
    FillData(std::move(sprite), name, data);
}

void PlayerInfoController::ShowPlayerInfo(int i) {
    index = i;
    Show(window, true);
    game::GameManager& gm = game::GameManager::Instance();
    // Index 0 is the local player, read from the manager's own fields, who gets the edit button
    // instead of the friend button.
    if (i == 0) {
        FillData(gm.avatarMy, gm.nameMy, gm.myPlayerData);
        Show(addFriendButton, false);
        Show(editProfileButton, true);
        return;
    }
    Show(addFriendButton, true);
    Show(editProfileButton, false);
    // The window is already open here and keeps the values it had.
    if (i < 0 || i >= int(gm.playerObjects.size())) {
        app().log().error("player information: no seat {}", i);
        return;
    }
    const auto& seat = gm.playerObjects[i];
    FillData(seat->avatar, seat->name, seat->data);
}

void PlayerInfoController::FillData(engine::SpriteRef sprite, const std::string& name,
                                    const account::MyPlayerData& data) {
    if (auto* image = avatar ? avatar->GetComponent<engine::Image>() : nullptr)
        image->sprite = sprite ? sprite : defaultAvatar;
    SetText(playername, name);
    SetText(TotalEarningsValue, std::to_string(data.GetTotalEarnings()));
    SetText(GamesPlayedValue, std::to_string(data.GetPlayedGamesCount()));
    SetText(CurrentMoneyValue, std::to_string(data.GetCoins()));
    const int wins = data.GetTwoPlayerWins() + data.GetFourPlayerWins();
    SetText(GamesWonValue, std::to_string(wins));
    SetText(WinRateValue, WinRate(wins, data.GetPlayedGamesCount()));
    SetText(TwoPlayerWinsValue, std::to_string(data.GetTwoPlayerWins()));
    SetText(FourPlayerWinsValue, std::to_string(data.GetFourPlayerWins()));
}

}  // namespace tumbora::table
