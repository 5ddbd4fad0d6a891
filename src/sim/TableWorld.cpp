/*
 * Seats simulated devices at one table, plays the game and checks that they all showed the same
 * one. Seat signs them in and fills their session state, LoadTables then gives them pictures and
 * loads the scene, and PlayToEnd runs the world. Meanwhile each device's arrival handler appends a
 * board to arrivals_, which DevicesAgree, Arrivals and Signature read. A device's GameManager is
 * reached only under that device's Application::Scope, since Instance() answers for the
 * application in scope. A device due to be cut off is left out of the comparisons from the first
 * arrival on.
 */
#include "sim/TableWorld.hpp"

#include <functional>

#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "net/PlayFabManager.hpp"
#include "net/StaticGameVariablesController.hpp"
#include "platform/engine/Random.hpp"
#include "rules/BotScript.hpp"
#include "rules/MoveCheck.hpp"
#include "scenes/GameScene.hpp"
#include "table/GameGUIController.hpp"
#include "table/PlayerAvatarController.hpp"

namespace tumbora::sim {

using game::GameManager;

table::GameGUIController* TableDevice::table() const {
    engine::Application::Scope scope(device->app());
    return GameManager::Instance().gameGUIController.get();
}

game::LudoGameController* TableDevice::game() const {
    auto* t = table();
    return t ? t->ludoController.get() : nullptr;
}

// Takes one device through back-end login, player record, room token and room service connection.
// Each stage runs the world for up to 5 seconds, because the answers arrive through callbacks
// while it steps. A failed login, token or connection puts its reason in error_ and returns false.
bool TableWorld::SignIn(TableDevice& d, int n) {
    const std::string name = "player" + std::to_string(world_.deviceCount());
    d.device = &world_.AddDevice(name);
    engine::Application& app = d.device->app();
    net::PlayFabManager* manager = nullptr;
    {
        engine::Application::Scope scope(app);
        engine::GameObject& o = app.CreateObject("PlayFabManager");
        manager = &o.AddComponent<net::PlayFabManager>();
        d.player = &o.AddComponent<AutoPlayer>();
        d.player->options = options_.player;
        scenes::RegisterGameSceneResources(app.resources());
        scenes::RegisterGameScene(app);
    }
    std::string id, token, failure;
    // The custom id joins device name, world seed and seat number: name "player0", seed 7 and n 0
    // give "player0-7-0".
    d.device->backend().LoginWithCustomID(
        name + "-" + std::to_string(world_.seed()) + "-" + std::to_string(n), true,
        [&](const services::LoginResult& r) { id = r.PlayFabId; },
        [&](const services::BackendError& e) { failure = e.message; });
    // Either callback ends the wait. If neither comes in time, id is still empty and the login
    // counts as failed, with nothing after the colon in the error.
    world_.RunUntil([&] { return !id.empty() || !failure.empty(); }, 5);
    if (id.empty()) {
        error_ = name + " could not log in: " + failure;
        return false;
    }
    d.id = id;
    {
        engine::Application::Scope scope(app);
        manager->PlayFabId = id;
        // The login scene's pictures, which the record's avatar is taken from.
        scenes::CreateStaticGameVariables(app);
        manager->setInitNewAccountData(false);
        manager->getPlayerDataRequest();
    }
    // A coin count above zero is taken as the sign that the player record has arrived.
    world_.RunUntil(
        [&] {
            engine::Application::Scope scope(app);
            return GameManager::Instance().myPlayerData.GetCoins() > 0;
        },
        5);
    {
        // The record has no name yet: the device's name stands for it.
        engine::Application::Scope scope(app);
        GameManager::Instance().nameMy = name;
        // The world seats this device itself, so the manager's matchmaking and membership stay
        // out of it; its room events (the ready count) still run.
        manager->SetEnabled(false);
    }
    d.device->backend().GetRealtimeToken(
        world_.options().roomApplicationId, [&](const std::string& t) { token = t; },
        [&](const services::BackendError& e) { failure = e.message; });
    world_.RunUntil([&] { return !token.empty() || !failure.empty(); }, 5);
    if (token.empty()) {
        error_ = name + " got no room token: " + failure;
        return false;
    }
    auto& rooms = d.device->rooms();
    rooms.AuthValues().AuthType = services::CustomAuthenticationType::Custom;
    rooms.AuthValues().UserId = id;
    rooms.AuthValues().AddAuthParameter("username", id);
    rooms.AuthValues().AddAuthParameter("Token", token);
    rooms.AuthValues().Token = token;
    rooms.ServerSettings().AppVersion = "1";
    rooms.ServerSettings().FixedRegion = "asia";
    rooms.SetNickName(id);
    rooms.SetGameVersion("1.0");
    rooms.ConnectUsingSettings();
    if (!world_.RunUntil(
            [&] { return rooms.State() == services::ClientState::ConnectedToMasterServer; }, 5)) {
        error_ = name + " could not connect to the room service";
        return false;
    }
    return true;
}

// Writes what the game scene will read from this device's GameManager. The device must already be
// in the room, since roomOwner is taken from its master client state. `others` and `otherNames`
// run in parallel, one entry per opponent.
void TableWorld::FillSession(TableDevice& d, const std::vector<std::string>& others,
                             const std::vector<std::string>& otherNames,
                             const std::vector<int>& dice, const std::vector<float>& delays) {
    engine::Application::Scope scope(d.device->app());
    GameManager& gm = GameManager::Instance();
    gm.type = options_.type;
    gm.mode = options_.mode;
    gm.payoutCoins = options_.stake;
    gm.requiredPlayers = options_.seats;
    gm.firstPlayerInGame = options_.firstSeat;
    gm.botDiceValues = dice;
    gm.botDelays = delays;
    gm.roomOwner = d.device->rooms().IsMasterClient();
    for (int slot = 0; slot < GameManager::kOpponentSlots; ++slot) {
        // Slots are cleared before they are filled, so those past the last opponent stay empty and
        // match no device in LoadTables.
        gm.opponentsIDs[slot] = gm.opponentsNames[slot] = "";
        if (slot < int(others.size())) {
            gm.opponentsIDs[slot] = others[slot];
            gm.opponentsNames[slot] = otherNames[slot];
        }
    }
    gm.isBotsLoaded = options_.humans < options_.seats;
}

bool TableWorld::Seat(const TableOptions& options) {
    // Stored before anything else because SignIn and FillSession read options_ rather than a
    // parameter.
    options_ = options;
    if (options.seats < 2 || options.seats > 4 || options.humans < 1 ||
        options.humans > options.seats) {
        error_ = "a table has 2 to 4 seats and 1 to all of them humans";
        return false;
    }
    if (options.cutOffAt > 0 && (options.humans < 2 || options.cutOffDevice < 0 ||
                                 options.cutOffDevice >= options.humans)) {
        error_ =
            "a device can be cut off only from a table of two humans or more, and it must be one "
            "of them";
        return false;
    }
    // Sized once for the whole table: SignIn fills the entries in place, and the index of a device
    // here is also its index in arrivals_ and its cutOffDevice number.
    devices_.assign(size_t(options.humans), {});
    arrivals_.assign(size_t(options.humans), {});
    disagreement_.clear();
    cut_ = false;
    for (int i = 0; i < options.humans; ++i) {
        if (!SignIn(devices_[i], i)) return false;
        // With latency 0.05, device 0 gets 0.05 and device 2 gets 0.15.
        if (options.latency > 0) world_.SetLatency(*devices_[i].device, options.latency * (1 + i));
    }
    const std::string room = "table-" + std::to_string(world_.NextSeed() % 1000000);
    services::RoomOptions ro;
    ro.MaxPlayers = options.seats;
    ro.PlayerTtl = 60000;
    ro.EmptyRoomTtl = 60000;
    ro.PublishUserId = true;
    for (int i = 0; i < options.humans; ++i) {
        auto& rooms = devices_[i].device->rooms();
        // Device 0 creates the room and the others join it. The wait below finishes before the
        // next device starts, so the room exists when device 1 asks for it and devices enter in
        // index order.
        if (i == 0)
            rooms.CreateRoom(room, ro);
        else
            rooms.JoinRoom(room);
        if (!world_.RunUntil([&] { return rooms.InRoom(); }, 5)) {
            error_ = devices_[i].device->name() + " could not enter the room";
            return false;
        }
    }
    // Every member sees every other before the tables start.
    world_.RunUntil(
        [&] {
            for (auto& d : devices_)
                if (!d.device->rooms().CurrentRoom() ||
                    d.device->rooms().CurrentRoom()->PlayerCount() < options.humans)
                    return false;
            return true;
        },
        5);
    engine::Random random(world_.NextSeed());
    // One script is drawn for the table and copied to every device, so that they all hold the same
    // bot dice and delays.
    const rules::BotScript script = rules::DrawBotScript(random, 20.0);
    for (int i = 0; i < options.humans; ++i) {
        // Opponent slots in arrival order: the other humans as they joined, then the bots.
        std::vector<std::string> others, names;
        for (int k = 0; k < options.humans; ++k)
            if (k != i) {
                others.push_back(devices_[k].id);
                names.push_back(devices_[k].device->name());
            }
        // Bots take the slots left after the humans. With 4 seats and 2 humans, each device has
        // one human in slot 0, then "_BOT1" and "_BOT2", so a bot has the same id on both devices.
        // LoadTables recognises bots by the "_BOT" prefix.
        for (int slot = int(others.size()); slot < options.seats - 1; ++slot) {
            others.push_back("_BOT" + std::to_string(slot));
            names.push_back("Bot " + std::to_string(slot));
        }
        FillSession(devices_[i], others, names, script.botDiceValues, script.botDelays);
    }
    return true;
}

// Works in three passes over the devices. The first collects every avatar index, which the second
// needs in full because a device also shows the other humans' avatars. The scenes are loaded last,
// once every session is complete.
void TableWorld::LoadTables() {
    // What the login scene would have given each device: the built-in pictures, the local
    // avatar from the record, the other humans' avatars from theirs and a face and a fitting
    // name for every bot (drawn by each device itself, as matchmaking does).
    std::vector<std::string> avatarIndex;
    for (auto& d : devices_) {
        engine::Application& app = d.device->app();
        engine::Application::Scope scope(app);
        // Taken again from the device's pictures as they are now (a watching window puts the
        // generated ones in place of the stand-ins after the seating).
        scenes::CreateStaticGameVariables(app);
        if (auto* holder = app.FindIncludingInactive("StaticGameVariablesContainer"))
            if (auto* statics = holder->GetComponent<net::StaticGameVariablesController>()) {
                // Emptied before the refill so that no earlier picture stays in the lists.
                statics->avatars.clear();
                statics->emoji.clear();
                scenes::FillStaticGameVariables(*statics);
            }
        avatarIndex.push_back(GameManager::Instance().myPlayerData.GetAvatarIndex());
    }
    for (auto& d : devices_) {
        engine::Application& app = d.device->app();
        engine::Application::Scope scope(app);
        GameManager& gm = GameManager::Instance();
        const auto* holder = app.FindIncludingInactive("StaticGameVariablesContainer");
        const auto* statics =
            holder ? holder->GetComponent<net::StaticGameVariablesController>() : nullptr;
        const std::vector<engine::SpriteRef> none;
        const auto& pictures = statics ? statics->avatars : none;
        // Turns a record's avatar index into a picture. An empty or non-numeric index falls back
        // to picture 0, while a number past the end gives null: with 5 pictures, "x2" gives the
        // first and "7" gives none.
        auto picture = [&](const std::string& index) -> engine::SpriteRef {
            const int i =
                index.empty() || index.find_first_not_of("0123456789") != std::string::npos
                    ? 0
                    : std::stoi(index);
            return i < int(pictures.size()) ? pictures[size_t(i)] : nullptr;
        };
        gm.avatarMy = picture(avatarIndex[size_t(&d - devices_.data())]);
        std::vector<engine::SpriteRef> takenAvatars{gm.avatarMy};
        std::vector<std::string> takenNames{gm.nameMy};
        // Its own generator: the device's stays as the game's moves left it.
        engine::Random looks(std::hash<std::string>{}(d.id));
        // Humans are placed before any bot is drawn, so the taken lists already hold every human's
        // avatar and name when the first bot look is chosen.
        for (int slot = 0; slot < GameManager::kOpponentSlots; ++slot)
            for (size_t k = 0; k < devices_.size(); ++k)
                if (!gm.opponentsIDs[slot].empty() && gm.opponentsIDs[slot] == devices_[k].id) {
                    gm.opponentsAvatars[slot] = picture(avatarIndex[k]);
                    takenAvatars.push_back(gm.opponentsAvatars[slot]);
                    takenNames.push_back(gm.opponentsNames[slot]);
                }
        // Only ids that start with "_BOT" match. The drawn name replaces the "Bot n" one from
        // Seat, and each look joins the taken lists before the next draw.
        for (int slot = 0; slot < GameManager::kOpponentSlots; ++slot)
            if (gm.opponentsIDs[slot].rfind("_BOT", 0) == 0) {
                const auto look =
                    net::PlayFabManager::DrawBotLook(looks, pictures, takenAvatars, takenNames);
                gm.opponentsAvatars[slot] = look.avatar;
                gm.opponentsNames[slot] = look.name;
                takenAvatars.push_back(look.avatar);
                takenNames.push_back(look.name);
            }
    }
    for (auto& d : devices_) {
        engine::Application::Scope scope(d.device->app());
        d.device->app().LoadScene(scenes::kGameSceneName);
    }
    world_.Step();
    // cutOffAt is counted from this moment, one world step after the scenes were asked for.
    loadedAt_ = world_.Now();
    WatchArrivals();
}

// Safe to repeat each step: a controller that already has a handler keeps it, and a device without
// a controller yet is picked up on a later call. The handler holds `this` and an index, so this
// object must stay in place while the devices run.
void TableWorld::WatchArrivals() {
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        engine::Application::Scope scope(devices_[i].device->app());
        if (auto* g = devices_[i].game(); g && !g->onArrival)
            g->onArrival = [this, i] { Arrived(i); };
    }
}

// Devices play the same moves at different moments, so boards are compared arrival by
// arrival: the k-th arrival on one device must leave the board the k-th left on every other.
void TableWorld::Arrived(std::size_t i) {
    arrivals_[i].push_back(Board(devices_[i]));
    if (CutOff(i) || (options_.cutOffAt > 0 && int(i) == options_.cutOffDevice)) return;
    // Whichever device gets to arrival k later makes the comparison. If device 0 has 5 boards and
    // device 1 records its third, k is 2 and the two boards at index 2 are compared; the message
    // counts from one and says arrival 3. Once a difference is noted, the loop no longer runs,
    // which keeps the first one.
    const std::size_t k = arrivals_[i].size() - 1;
    for (std::size_t j = 0; j < devices_.size() && disagreement_.empty(); ++j) {
        if (j == i || (options_.cutOffAt > 0 && int(j) == options_.cutOffDevice)) continue;
        if (arrivals_[j].size() > k && arrivals_[j][k] != arrivals_[i][k])
            disagreement_ = devices_[i].device->name() + " and " + devices_[j].device->name() +
                            " show different boards after arrival " + std::to_string(k + 1) +
                            " (at " + std::to_string(world_.Now()) + " s)";
    }
}

// When a cut-off is planned, the pawns of that seat are overwritten with -2 on every device,
// before the cut as well as after, so they can't cause a difference. For seat 1 with four pawns a
// seat, those are entries 4 to 7. A device with no table yet, or one that doesn't know the id,
// gets its board back unmasked.
std::vector<int> TableWorld::Board(const TableDevice& d) const {
    std::vector<int> board = Positions(d);
    if (options_.cutOffAt <= 0) return board;
    auto* t = d.table();
    const int seat = t ? t->GetPlayerPosition(devices_[options_.cutOffDevice].id) : -1;
    for (int p = 0; p < rules::kPawnsPerSeat && seat >= 0; ++p)
        if (size_t(seat * rules::kPawnsPerSeat + p) < board.size())
            board[size_t(seat * rules::kPawnsPerSeat + p)] = -2;
    return board;
}

// Picks the lowest-numbered device that isn't due to be cut off: device 1 if cutOffDevice is 0,
// otherwise device 0. The choice doesn't depend on whether the cut has happened, so it holds for
// the whole game.
int TableWorld::Reference() const {
    for (std::size_t i = 0; i < devices_.size(); ++i)
        if (!(options_.cutOffAt > 0 && int(i) == options_.cutOffDevice)) return int(i);
    return 0;
}

bool TableWorld::AllFinished() const {
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        // Skipped only once the cut has been made. Until then the device must reach its finish
        // window like the others.
        if (CutOff(i)) continue;
        auto* t = devices_[i].table();
        if (!t || !t->FinishWindowActive) return false;
    }
    return true;
}

// No seat still taking turns could move with any roll, on the first device on the network.
bool TableWorld::BoardFrozen() const {
    const TableDevice& d = devices_[size_t(Reference())];
    engine::Application::Scope scope(d.device->app());
    auto* t = d.table();
    auto* g = d.game();
    const rules::Board* board = g ? g->Core() : nullptr;
    if (!t || !t->AllPlayersReady || t->FinishWindowActive || !board) return false;
    // One bit per seat that no longer takes turns, either because its panel is missing or because
    // it is inactive. Seats 0 and 2 out give binary 101, which is 5.
    unsigned out = 0;
    for (int seat = 0; seat < board->seatCount; ++seat)
        if (auto* panel = t->Panel(seat); !panel || !panel->Active) out |= 1u << seat;
    return rules::BoardFrozen(*board, out);
}

bool TableWorld::EndedOnFrozenBoard() const {
    const TableDevice& d = devices_[size_t(Reference())];
    auto* t = d.table();
    return t && t->FinishWindowActive && t->endedOnFrozenBoard;
}

// Checks the table after each stretch of world time and stops for a finish, a lasting freeze or
// the time limit. A freeze also ends RunUntil with true, so frozen_ is tested afterwards to turn
// that into false.
bool TableWorld::PlayToEnd(double timeoutSeconds) {
    frozen_ = false;
    double frozenSince = -1;
    return world_.RunUntil(
               [&] {
                   // Seen frozen for a while, so that no walk under way counts.
                   if (!BoardFrozen())
                       frozenSince = -1;
                   else if (frozenSince < 0)
                       frozenSince = world_.Now();
                   else if (world_.Now() - frozenSince > 60)
                       frozen_ = true;
                   if (frozen_) return true;
                   WatchArrivals();  // the tables' turn controllers appear with their first frames
                   // cut_ makes this happen once, and also tells AllFinished to stop waiting for
                   // the device. With loadedAt_ 12 and cutOffAt 30, the cut falls on the first
                   // check at 42 s or later.
                   if (!cut_ && options_.cutOffAt > 0 &&
                       world_.Now() - loadedAt_ >= options_.cutOffAt) {
                       world_.CutOff(*devices_[size_t(options_.cutOffDevice)].device);
                       cut_ = true;
                   }
                   return AllFinished();
               },
               timeoutSeconds) &&
           !frozen_;
}

std::vector<std::string> TableWorld::Ranking(const TableDevice& d) {
    std::vector<std::string> ids;
    if (auto* t = d.table())
        for (auto& seat : t->playersFinished)
            ids.push_back(seat->id);
    return ids;
}

// Entries are ordered by pawn id, four to a seat, so a two-seat board gives 8 numbers. The result
// is empty while the device has no game or no core board.
std::vector<int> TableWorld::Positions(const TableDevice& d) {
    std::vector<int> out;
    engine::Application::Scope scope(d.device->app());
    auto* g = d.game();
    const rules::Board* board = g ? g->Core() : nullptr;
    if (!board) return out;
    for (int id = 0; id < board->seatCount * 4; ++id)
        out.push_back(board->positions[id]);
    return out;
}

// Stricter than the running check in Arrived, since whole arrival lists must match, their lengths
// included. Devices hear moves at different moments, so in mid-game this can be false while
// disagreement_ is still empty.
bool TableWorld::DevicesAgree() const {
    if (!disagreement_.empty()) return false;
    const std::size_t r = size_t(Reference());
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        if (options_.cutOffAt > 0 && int(i) == options_.cutOffDevice) continue;
        {
            engine::Application::Scope scope(devices_[i].device->app());
            // Stands before the skip of the reference device, so that one must have a game and no
            // refused moves too.
            if (auto* g = devices_[i].game(); !g || g->refusedMoves > 0) return false;
        }
        if (i == r) continue;
        if (arrivals_[i] != arrivals_[r]) return false;
        if (Ranking(devices_[i]) != Ranking(devices_[r])) return false;
        if (Board(devices_[i]) != Board(devices_[r])) return false;
    }
    return true;
}

std::size_t TableWorld::Arrivals() const {
    return arrivals_.empty() ? 0 : arrivals_[size_t(Reference())].size();
}

// Folds in each value on top of the previous result, so the order of arrivals and of the ranking
// counts as well as their contents.
std::uint64_t TableWorld::Signature() const {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    auto mix = [&h](std::uint64_t v) {
        std::uint64_t s = h ^ (v + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2));
        h = prng::SplitMix64(s);
    };
    // Reference() gives 0 even with no devices, so an empty table has to return before anything is
    // indexed.
    if (devices_.empty()) return h;
    const TableDevice& d = devices_[size_t(Reference())];
    for (const auto& board : arrivals_[size_t(Reference())]) {
        // The length goes in ahead of the positions, so the same numbers split differently between
        // boards are mixed as a different sequence.
        mix(board.size());
        for (int p : board)
            mix(std::uint64_t(std::int64_t(p)));
    }
    auto* t = d.table();
    // The ranking is mixed as seat numbers on the reference device, not as back-end ids, so the
    // ids themselves don't enter the result.
    for (const auto& id : Ranking(d))
        mix(std::uint64_t(std::int64_t(t ? t->GetPlayerPosition(id) : -1)));
    return h;
}

}  // namespace tumbora::sim
