#include "sim/TableWorld.hpp"

#include <functional>

#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "net/PlayFabManager.hpp"
#include "net/StaticGameVariablesController.hpp"
#include "platform/engine/Random.hpp"
#include "rules/BotScript.hpp"
#include "scenes/GameScene.hpp"
#include "table/GameGUIController.hpp"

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
    d.device->backend().LoginWithCustomID(
        name + "-" + std::to_string(world_.seed()) + "-" + std::to_string(n), true,
        [&](const services::LoginResult& r) { id = r.PlayFabId; },
        [&](const services::BackendError& e) { failure = e.message; });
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
    world_.RunUntil([&] {
        engine::Application::Scope scope(app);
        return GameManager::Instance().myPlayerData.GetCoins() > 0;
    }, 5);
    {
        // The record has no name yet: the device's name stands for it.
        engine::Application::Scope scope(app);
        GameManager::Instance().nameMy = name;
        // The world seats this device itself, so the manager's matchmaking and membership stay
        // out of it; its room events (the ready count) still run.
        manager->SetEnabled(false);
    }
    d.device->backend().GetRealtimeToken(world_.options().roomApplicationId,
                                         [&](const std::string& t) { token = t; },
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
    if (!world_.RunUntil([&] { return rooms.State() == services::ClientState::ConnectedToMasterServer; }, 5)) {
        error_ = name + " could not connect to the room service";
        return false;
    }
    return true;
}

void TableWorld::FillSession(TableDevice& d, const std::vector<std::string>& others,
                             const std::vector<std::string>& otherNames, const std::vector<int>& dice,
                             const std::vector<float>& delays) {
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
        gm.opponentsIDs[slot] = gm.opponentsNames[slot] = "";
        if (slot < int(others.size())) {
            gm.opponentsIDs[slot] = others[slot];
            gm.opponentsNames[slot] = otherNames[slot];
        }
    }
    gm.isBotsLoaded = options_.humans < options_.seats;
}

bool TableWorld::Seat(const TableOptions& options) {
    options_ = options;
    if (options.seats < 2 || options.seats > 4 || options.humans < 1 || options.humans > options.seats) {
        error_ = "a table has 2 to 4 seats and 1 to all of them humans";
        return false;
    }
    devices_.assign(size_t(options.humans), {});
    for (int i = 0; i < options.humans; ++i)
        if (!SignIn(devices_[i], i)) return false;
    const std::string room = "table-" + std::to_string(world_.NextSeed() % 1000000);
    services::RoomOptions ro;
    ro.MaxPlayers = options.seats;
    ro.PlayerTtl = 60000;
    ro.EmptyRoomTtl = 60000;
    ro.PublishUserId = true;
    for (int i = 0; i < options.humans; ++i) {
        auto& rooms = devices_[i].device->rooms();
        if (i == 0) rooms.CreateRoom(room, ro);
        else rooms.JoinRoom(room);
        if (!world_.RunUntil([&] { return rooms.InRoom(); }, 5)) {
            error_ = devices_[i].device->name() + " could not enter the room";
            return false;
        }
    }
    // Every member sees every other before the tables start.
    world_.RunUntil([&] {
        for (auto& d : devices_)
            if (!d.device->rooms().CurrentRoom() || d.device->rooms().CurrentRoom()->PlayerCount() < options.humans)
                return false;
        return true;
    }, 5);
    engine::Random random(world_.NextSeed());
    const rules::BotScript script = rules::DrawBotScript(random, 20.0);
    for (int i = 0; i < options.humans; ++i) {
        // Opponent slots in arrival order: the other humans as they joined, then the bots.
        std::vector<std::string> others, names;
        for (int k = 0; k < options.humans; ++k)
            if (k != i) {
                others.push_back(devices_[k].id);
                names.push_back(devices_[k].device->name());
            }
        for (int slot = int(others.size()); slot < options.seats - 1; ++slot) {
            others.push_back("_BOT" + std::to_string(slot));
            names.push_back("Bot " + std::to_string(slot));
        }
        FillSession(devices_[i], others, names, script.botDiceValues, script.botDelays);
    }
    return true;
}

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
        const auto* statics = holder ? holder->GetComponent<net::StaticGameVariablesController>() : nullptr;
        const std::vector<engine::SpriteRef> none;
        const auto& pictures = statics ? statics->avatars : none;
        auto picture = [&](const std::string& index) -> engine::SpriteRef {
            const int i = index.empty() || index.find_first_not_of("0123456789") != std::string::npos ? 0 : std::stoi(index);
            return i < int(pictures.size()) ? pictures[size_t(i)] : nullptr;
        };
        gm.avatarMy = picture(avatarIndex[size_t(&d - devices_.data())]);
        std::vector<engine::SpriteRef> takenAvatars{gm.avatarMy};
        std::vector<std::string> takenNames{gm.nameMy};
        // Its own generator: the device's stays as the game's moves left it.
        engine::Random looks(std::hash<std::string>{}(d.id));
        for (int slot = 0; slot < GameManager::kOpponentSlots; ++slot)
            for (size_t k = 0; k < devices_.size(); ++k)
                if (!gm.opponentsIDs[slot].empty() && gm.opponentsIDs[slot] == devices_[k].id) {
                    gm.opponentsAvatars[slot] = picture(avatarIndex[k]);
                    takenAvatars.push_back(gm.opponentsAvatars[slot]);
                    takenNames.push_back(gm.opponentsNames[slot]);
                }
        for (int slot = 0; slot < GameManager::kOpponentSlots; ++slot)
            if (gm.opponentsIDs[slot].rfind("_BOT", 0) == 0) {
                const auto look = net::PlayFabManager::DrawBotLook(looks, pictures, takenAvatars, takenNames);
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
}

bool TableWorld::AllFinished() const {
    for (auto& d : devices_) {
        auto* t = d.table();
        if (!t || !t->FinishWindowActive) return false;
    }
    return true;
}

bool TableWorld::PlayToEnd(double timeoutSeconds) {
    return world_.RunUntil([&] { return AllFinished(); }, timeoutSeconds);
}

std::vector<std::string> TableWorld::Ranking(const TableDevice& d) {
    std::vector<std::string> ids;
    if (auto* t = d.table())
        for (auto& seat : t->playersFinished) ids.push_back(seat->id);
    return ids;
}

std::vector<int> TableWorld::Positions(const TableDevice& d) {
    std::vector<int> out;
    engine::Application::Scope scope(d.device->app());
    auto* g = d.game();
    const rules::Board* board = g ? g->Core() : nullptr;
    if (!board) return out;
    for (int id = 0; id < board->seatCount * 4; ++id) out.push_back(board->positions[id]);
    return out;
}

bool TableWorld::DevicesAgree() const {
    for (size_t i = 1; i < devices_.size(); ++i) {
        if (Ranking(devices_[i]) != Ranking(devices_[0])) return false;
        if (Positions(devices_[i]) != Positions(devices_[0])) return false;
    }
    return true;
}

}  // namespace tumbora::sim
