/*
 * Fills the end-of-game window from two seat lists, handing out rows from the top with one running
 * index. The window is activated before its rows are filled, and the first-frame hiding of rows is
 * skipped once it is active, so rows filled early survive. Scene lists may be short or hold nulls;
 * such entries are passed over.
 */
#include "table/GameFinishWindowController.hpp"

#include "game/GameManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/RoomClient.hpp"

namespace tumbora::table {

namespace {
void Show(const std::vector<engine::Ref<engine::GameObject>>& list, size_t i, bool shown) {
    if (i < list.size() && list[i]) list[i]->SetActive(shown);
}
}  // namespace

void GameFinishWindowController::Start() {
    // A table that ends at its own start fills the window before this first frame: keep it.
    if (Window && Window->activeSelf()) return;
    for (auto& row : AvatarsMain)
        if (row) row->SetActive(false);
}

void GameFinishWindowController::FillRow(size_t row, const game::PlayerObject& seat,
                                         const std::string& localId) {
    if (row >= AvatarsMain.size()) {
        app().log().error("finish window: no row {} for {}", row, seat.id);
        return;
    }
    Show(AvatarsMain, row, true);
    if (row < AvatarsImage.size() && AvatarsImage[row])
        if (auto* image = AvatarsImage[row]->GetComponent<engine::Image>()) {
            if (seat.avatar)
                image->sprite = seat.avatar;
            else
                app().log().warn("finish window: {} has no avatar; the row keeps the default one",
                                 seat.id);
        }
    if (row < Names.size() && Names[row])
        if (auto* text = Names[row]->GetComponent<engine::Text>()) text->text = seat.name;
    if (seat.id == localId) Show(Backgrounds, row, true);
}

void GameFinishWindowController::showWindow(const Seats& finished, const Seats& others, int first,
                                            int second) {
    if (second == 0) Show(PrizeMainObjects, 1, false);
    const int prizes[2] = {first, second};
    for (size_t i = 0; i < 2 && i < prizeText.size(); ++i)
        if (prizeText[i])
            if (auto* text = prizeText[i]->GetComponent<engine::Text>())
                text->text = std::to_string(prizes[i]);
    if (Window) Window->SetActive(true);
    auto* room = app().Service<services::RoomClient>();
    // Seat ids are compared with the room nick name; without a room client this is empty, so no
    // seat that has an id gets marked.
    const std::string localId = room ? room->NickName() : std::string();
    size_t row = 0;
    for (const auto& seat : finished)
        FillRow(row++, *seat, localId);
    // With four seats and one finished, the others take rows 1 to 3: row 1 hides the second prize,
    // as nobody finished second, and all three lose their place indicators. With three finished,
    // the one seat left takes row 3 and keeps its indicator, its place being certain.
    for (const auto& seat : others) {
        if (row == 1) Show(PrizeMainObjects, 1, false);
        FillRow(row, *seat, localId);
        if (others.size() > 1) Show(placeIndicators, row, false);
        ++row;
    }
}

std::vector<std::string> GameFinishWindowController::ShownNames() const {
    std::vector<std::string> out;
    // Rows without a name text are skipped, so positions in the result can differ from row
    // numbers.
    for (size_t i = 0; i < AvatarsMain.size(); ++i)
        if (AvatarsMain[i] && AvatarsMain[i]->activeSelf() && i < Names.size() && Names[i])
            if (auto* text = Names[i]->GetComponent<engine::Text>()) out.push_back(text->text);
    return out;
}

}  // namespace tumbora::table
