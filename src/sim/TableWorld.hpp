#pragma once
// Whole tables in the simulation world: two to four devices signed in to the back-end and the
// room service, seated in one room with the session state that matchmaking leaves (opponent
// slots, stake, table type, mode, first seat, bot script), each with an automatic player, then
// "GameScene" loaded on each.
#include <memory>
#include <string>
#include <vector>

#include "game/GameEnums.hpp"
#include "sim/AutoPlayer.hpp"
#include "sim/World.hpp"

namespace tumbora::table {
class GameGUIController;
}
namespace tumbora::game {
class LudoGameController;
}

namespace tumbora::sim {

struct TableOptions {
    int seats = 2;   // 2 or 4
    int humans = 2;  // 1..seats; the other seats are bots
    game::MyGameType type = game::MyGameType::Private;
    game::MyGameMode mode = game::MyGameMode::Classic;
    int stake = 500;
    int firstSeat = 0;
    AutoPlayerOptions player;
};

struct TableDevice {
    Device* device = nullptr;
    std::string id;  // the player's back-end id
    AutoPlayer* player = nullptr;
    table::GameGUIController* table() const;  // null until the scene's table exists
    game::LudoGameController* game() const;
};

class TableWorld {
public:
    explicit TableWorld(World& world) : world_(world) {}

    // Signs the humans in, seats them in a fresh room and fills their session state. Returns
    // false (with the reason in error()) when a device could not sign in or join.
    bool Seat(const TableOptions& options);
    // Loads "GameScene" on every seated device.
    void LoadTables();
    // Every table shows its finish window.
    bool AllFinished() const;
    // Runs until every table is finished (or the time is up); whether they are.
    bool PlayToEnd(double timeoutSeconds);

    // The finish order on a device (ids), and its pawns' path positions by core pawn id.
    static std::vector<std::string> Ranking(const TableDevice& d);
    static std::vector<int> Positions(const TableDevice& d);
    // Every device ranks alike and shows the same board (rolls and moves are mirrored at every
    // table type).
    bool DevicesAgree() const;

    std::vector<TableDevice>& devices() { return devices_; }
    const std::string& error() const { return error_; }
    const TableOptions& options() const { return options_; }

private:
    bool SignIn(TableDevice& d, int n);
    void FillSession(TableDevice& d, const std::vector<std::string>& others,
                     const std::vector<std::string>& otherNames, const std::vector<int>& dice,
                     const std::vector<float>& delays);

    World& world_;
    TableOptions options_;
    std::vector<TableDevice> devices_;
    std::string error_;
};

}  // namespace tumbora::sim
