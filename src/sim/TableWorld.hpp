#pragma once
// Whole tables in the simulation world: two to four devices signed in to the back-end and the
// room service, seated in one room with the session state that matchmaking leaves (opponent
// slots, stake, table type, mode, first seat, bot script), each with an automatic player, then
// "GameScene" loaded on each.
#include <cstdint>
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
    int seats = 2;   // 2 to 4
    int humans = 2;  // 1..seats; the other seats are bots
    game::MyGameType type = game::MyGameType::Private;
    game::MyGameMode mode = game::MyGameMode::Classic;
    int stake = 500;
    int firstSeat = 0;
    AutoPlayerOptions player;
    // Faults. Every device's one-way latency becomes latency * (1 + its number), so each hears
    // the others at its own delay (0 keeps the world's). cutOffAt > 0 takes the device numbered
    // cutOffDevice off the network that many virtual seconds after the tables load; the others
    // play on without it, and it is left out of the comparison.
    double latency = 0;
    double cutOffAt = 0;
    int cutOffDevice = 0;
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
    // Records every device's board at each arrival from now on, for DevicesAgree. The turn
    // controllers appear with the tables' first frames, so a caller stepping the world itself
    // calls it each step (PlayToEnd does).
    void WatchArrivals();
    // Runs until every table is finished, the board is frozen or the time is up; whether every
    // table finished.
    bool PlayToEnd(double timeoutSeconds);
    // Master mode can freeze a board: joints of seats that never captured stand before their
    // closed home stretches for good, and no seat still playing can move with any roll. The
    // table ends such a game at the next turn hand-over (EndedOnFrozenBoard); one whose board
    // stays frozen with the game still under way is stopped here and counts as frozen: a table
    // that failed to end it.
    bool frozen() const { return frozen_; }
    // The first device on the network ended the game because its board froze.
    bool EndedOnFrozenBoard() const;

    // The finish order on a device (ids), and its pawns' path positions by core pawn id.
    static std::vector<std::string> Ranking(const TableDevice& d);
    static std::vector<int> Positions(const TableDevice& d);
    // Every device still on the network ranks alike, refused no move, and showed the same board
    // after each arrival, in the same sequence (rolls and moves are mirrored at every table
    // type). The cut-off device's seat is left out of the boards.
    bool DevicesAgree() const;
    // Why they do not, for the first difference seen ("" while they do).
    const std::string& disagreement() const { return disagreement_; }
    // The game as the first device on the network saw it: every arrival's board and the
    // finish order as seat numbers, folded into one number.
    std::uint64_t Signature() const;
    // Arrivals seen by the first device on the network.
    std::size_t Arrivals() const;
    bool CutOff(std::size_t device) const { return cut_ && int(device) == options_.cutOffDevice; }

    std::vector<TableDevice>& devices() { return devices_; }
    const std::string& error() const { return error_; }
    const TableOptions& options() const { return options_; }

  private:
    bool SignIn(TableDevice& d, int n);
    void FillSession(TableDevice& d, const std::vector<std::string>& others,
                     const std::vector<std::string>& otherNames, const std::vector<int>& dice,
                     const std::vector<float>& delays);

    void Arrived(std::size_t device);
    // The board of a device with the pawns of the cut-off seat left out.
    std::vector<int> Board(const TableDevice& d) const;
    int Reference() const;  // the first device on the network
    bool BoardFrozen() const;

    World& world_;
    TableOptions options_;
    std::vector<TableDevice> devices_;
    std::string error_;
    std::vector<std::vector<std::vector<int>>>
        arrivals_;  // per device, the board after each arrival
    std::string disagreement_;
    bool cut_ = false;
    bool frozen_ = false;
    double loadedAt_ = 0;
};

}  // namespace tumbora::sim
