#pragma once
// Whole signed-in devices of the simulation world with the menu's windows on a canvas, and,
// for the window tests, a real SDL window on a device (under the tests' own Xvfb), driven by SDL
// input on the world's virtual clock.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/GameManager.hpp"
#include "game/MyPlayerData.hpp"
#include "menu/AdControllerNew.hpp"
#include "menu/FortuneWheelManager.hpp"
#include "menu/MenuWidgets.hpp"
#include "menu/RewardWindow.hpp"
#include "menu/SettingsWindow.hpp"
#include "menu/ShopWindow.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/sdl/Window.hpp"
#include "scenes/GameScene.hpp"
#include "sim/World.hpp"

namespace tumbora::menu::testing {

// Where the screenshots go: $TUMBORA_SHOTS, else /work/shots-rewards on the development
// machine, else a folder under the system's temporary one.
inline std::filesystem::path ShotsFolder() {
    if (const char* env = std::getenv("TUMBORA_SHOTS"); env && *env) return env;
    std::error_code ec;
    if (std::filesystem::is_directory("/work", ec)) return "/work/shots-rewards";
    return std::filesystem::temp_directory_path() / "tumbora-menu-shots";
}

struct Phone {
    sim::Device* device = nullptr;
    net::PlayFabManager* manager = nullptr;
    engine::GameObject* canvas = nullptr;
    std::string id;
    int loads = 0;
    engine::Application& app() { return device->app(); }
};

class MenuWorldTest : public ::testing::Test {
  public:
    static sim::WorldOptions Options() {
        sim::WorldOptions o;
        o.logLevel = "error";
        return o;
    }
    MenuWorldTest() : world(Options()) {}
    void TearDown() override {
        windows_.clear();
        EXPECT_EQ(world.faultCount(), 0u) << "a component's callback threw: see the log";
    }

    // A device signed in as the account of `installId` (made when new), its record loaded and
    // the menu's persistent objects and windows built. `settings`: the device's stored settings
    // (a file, to stand for a restart), memory ones when empty.
    Phone& AddPhone(const std::string& name, const std::string& installId,
                    const std::filesystem::path& settings = {}) {
        auto phone = std::make_unique<Phone>();
        Phone& p = *phone;
        phones_.push_back(std::move(phone));
        p.device = &world.AddDevice(
            name, settings.empty() ? nullptr : std::make_unique<engine::FileSettings>(settings));
        engine::Application& app = p.app();
        app.resources() = engine::Resources(TUMBORA_ASSET_DIR);
        {
            engine::Application::Scope scope(app);
            scenes::RegisterGameSceneResources(app.resources());
            RegisterMenuResources(app.resources());
            p.manager = &app.CreateObject("PlayFabManager").AddComponent<net::PlayFabManager>();
            p.manager->playerDataLoaded = [&p] { ++p.loads; };
            scenes::CreateStaticGameVariables(app);
        }
        world.Step();
        std::string failure;
        bool created = false;
        p.device->backend().LoginWithCustomID(
            installId, true,
            [&](const services::LoginResult& r) {
                p.id = r.PlayFabId;
                created = r.NewlyCreated;
            },
            [&](const services::BackendError& e) { failure = e.message; });
        EXPECT_TRUE(world.RunUntil([&] { return !p.id.empty() || !failure.empty(); }, 5));
        EXPECT_FALSE(p.id.empty()) << failure;
        {
            engine::Application::Scope scope(app);
            p.manager->PlayFabId = p.id;
            if (created) {
                p.manager->setInitNewAccountData(false);
                game::GameManager::Instance().myPlayerData.UpdateUserData(
                    {{account::MyPlayerData::PlayerName, name}, {"LoggedType", "Guest"}});
            }
        }
        world.RunFor(0.2);
        {
            engine::Application::Scope scope(app);
            p.manager->getPlayerDataRequest();
        }
        EXPECT_TRUE(world.RunUntil([&] { return p.loads > 0; }, 5));
        {
            engine::Application::Scope scope(app);
            CreatePersistentMenuObjects(app);
            engine::GameObject& canvas = app.CreateObject("MenuCanvas");
            canvas.transform().sizeDelta = {720, 1280};
            Picture(canvas, "Sprites/background", {720, 1280});
            BuildShopWindow(canvas);
            BuildWheelWindow(canvas);
            BuildSettingsWindow(canvas);
            BuildProfileWindow(canvas);
            BuildRewardWindow(canvas);
            BuildRenameDialog(canvas);
            p.canvas = &canvas;
        }
        // The adverts load.
        world.RunFor(0.5);
        return p;
    }

    account::MyPlayerData& Record(Phone& p) {
        engine::Application::Scope scope(p.app());
        return game::GameManager::Instance().myPlayerData;
    }
    int Coins(Phone& p) { return Record(p).GetCoins(); }
    // Sets the player's coins through the record and waits for the write.
    void SetCoins(Phone& p, int coins) {
        {
            engine::Application::Scope scope(p.app());
            game::GameManager::Instance().myPlayerData.UpdateUserData(
                {{account::MyPlayerData::CoinsKey, std::to_string(coins)}});
        }
        world.RunFor(0.2);
    }
    // The record as the back-end keeps it, read by another device's client.
    services::UserData Stored(sim::Device& reader, const std::string& id) {
        services::UserData out;
        bool done = false;
        reader.backend().GetUserData(
            id,
            [&](const services::UserData& d) {
                out = d;
                done = true;
            },
            [&](const services::BackendError&) { done = true; });
        world.RunUntil([&] { return done; }, 5);
        return out;
    }

    engine::GameObject& Find(Phone& p, const std::string& path) {
        engine::GameObject* o = p.app().FindIncludingInactive(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
    template <class T>
    T& Get(Phone& p, const std::string& path) {
        T* c = Find(p, path).GetComponent<T>();
        EXPECT_NE(c, nullptr) << path;
        return *c;
    }
    std::string TextOf(Phone& p, const std::string& path) {
        return Get<engine::Text>(p, path).text;
    }
    bool Shown(Phone& p, const std::string& path) {
        engine::GameObject* o = p.app().FindIncludingInactive(path);
        return o && o->activeInHierarchy();
    }

    // Runs the world in steps of `dt` for `seconds` (long waits take large steps).
    void Run(double seconds, double dt = 1.0 / 30) {
        for (double t = 0; t < seconds; t += dt)
            world.Step(dt);
    }

    // ---- the window on a device
    sdl::Window& OpenWindow(Phone& p) {
        sdl::WindowOptions o;
        o.width = 360;
        o.height = 640;
        windows_.push_back(std::make_unique<sdl::Window>(p.app(), o));
        return *windows_.back();
    }
    // One frame with the window: its events, the world's step, the drawing.
    void Frame(sdl::Window& w, double dt = 1.0 / 60) {
        w.PumpEvents();
        world.Step(dt);
        w.Render();
    }
    void Tap(sdl::Window& w, engine::Vec2 at) {
        w.PushClick(at);
        // The press and the release may be taken in two passes of the window's events.
        Frame(w);
        Frame(w);
    }
    // Taps the middle of an object on the screen.
    void TapOn(sdl::Window& w, Phone& p, const std::string& path) {
        engine::GameObject& o = Find(p, path);
        ASSERT_TRUE(o.activeInHierarchy()) << path << " is not shown";
        Tap(w, o.WorldPosition());
    }
    void Shot(sdl::Window& w, const std::string& name) {
        w.Render();
        const auto folder = ShotsFolder();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        w.SaveScreenshot(folder / (name + ".png"));
    }

    sim::World world;

  private:
    std::vector<std::unique_ptr<Phone>> phones_;
    std::vector<std::unique_ptr<sdl::Window>> windows_;
};

}  // namespace tumbora::menu::testing
