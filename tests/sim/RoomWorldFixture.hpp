/*
 * Drives complete devices through the room service in simulated time and turns their callbacks
 * into text that tests can wait for. A test gets a phone from SignIn, which configures, connects
 * and enters the lobby, then creates or joins rooms with the waiting helpers. Callbacks land in
 * the phone's journal and events in its event list, both of which only grow. Nothing happens
 * unless the world runs, so a result may be read only after a wait or a timed run. The world and
 * the phones are shared by all helpers and last for one test.
 */
#pragma once
// Whole devices in a simulation world, each signed in to the room service, with a journal of the
// room callbacks it got.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/TestTokens.hpp"
#include "sim/World.hpp"

namespace tumbora::sim::testing {

using namespace services;

// Records every callback as a short line, and keeps the lobby's merged room list the way the
// game does (open, visible, not removed).
class Journal final : public RoomCallbacks {
  public:
    void OnConnectedToMaster() override { Add("ConnectedToMaster"); }
    void OnJoinedLobby() override { Add("JoinedLobby"); }
    void OnLeftLobby() override { Add("LeftLobby"); }
    // Merges an update into what is already known: a room the update does not mention keeps its
    // entry. A listed room that is closed, hidden or removed is erased, and erasing a name that
    // was never stored does nothing.
    void OnRoomListUpdate(const std::vector<RoomInfo>& list) override {
        Add("RoomList");
        for (const auto& r : list) {
            if (r.IsOpen && r.IsVisible && !r.RemovedFromList)
                cached[r.Name] = r;
            else
                cached.erase(r.Name);
        }
    }
    void OnCreatedRoom() override { Add("CreatedRoom"); }
    void OnCreateRoomFailed(int code, const std::string&) override {
        Add("CreateRoomFailed:" + std::to_string(code));
    }
    void OnJoinedRoom() override { Add("JoinedRoom"); }
    void OnJoinRoomFailed(int code, const std::string&) override {
        Add("JoinRoomFailed:" + std::to_string(code));
    }
    void OnJoinRandomFailed(int code, const std::string&) override {
        Add("JoinRandomFailed:" + std::to_string(code));
    }
    void OnPlayerEnteredRoom(const Player& p) override {
        Add("Entered:" + p.NickName + ":" + std::to_string(p.ActorNumber));
    }
    void OnPlayerLeftRoom(const Player& p) override {
        // The suffix makes a kept seat a different line: "Left:b:2:inactive" against "Left:b:2"
        // for a real departure.
        Add("Left:" + p.NickName + ":" + std::to_string(p.ActorNumber) +
            (p.IsInactive ? ":inactive" : ""));
    }
    void OnMasterClientSwitched(const Player& p) override {
        Add("Master:" + std::to_string(p.ActorNumber));
    }
    void OnLeftRoom() override { Add("LeftRoom"); }
    void OnDisconnected(DisconnectCause cause) override {
        Add("Disconnected:" + std::string(ToString(cause)));
    }

    // Compares whole lines, so "Left:b:2" does not match "Left:b:2:inactive". It looks at the full
    // history and cannot tell a new occurrence from an old one; use Count for that.
    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::size_t Count(const std::string& line) const {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    void Add(std::string line) { lines.push_back(std::move(line)); }

    std::vector<std::string> lines;
    // Rooms by name, as the lobby last reported them. Leaving the lobby does not clear it.
    std::map<std::string, RoomInfo> cached;
};

struct ReceivedEvent {
    // Simulated time at which the device's listener ran, not when the event was sent.
    double time;
    EventData event;
};

// A device, its journal and the events it received.
struct Phone {
    // Not owned. It must be set before rooms(), app() or actor() is called, as AddPhone does.
    Device* device = nullptr;
    std::unique_ptr<Journal> journal = std::make_unique<Journal>();
    std::vector<ReceivedEvent> events;
    clients::RoomServiceClient& rooms() { return device->rooms(); }
    engine::Application& app() { return device->app(); }
    int actor() { return rooms().LocalPlayer().ActorNumber; }
};

class RoomWorldTest : public ::testing::Test {
  public:
    // Derived fixtures can pass their own world options; the default suits tests that need no
    // special limits.
    explicit RoomWorldTest(WorldOptions options = {}) : world(std::move(options)) {}
    // A device goes on after a component throws; the test fails on it here.
    void TearDown() override {
        EXPECT_EQ(world.faultCount(), 0u) << "a component's callback threw: see the log";
    }

    // A device whose client carries the game's connection settings, not yet connected.
    Phone& AddPhone(const std::string& user) {
        auto phone = std::make_unique<Phone>();
        phone->device = &world.AddDevice(user);
        auto& client = phone->rooms();
        client.AddCallbackTarget(phone->journal.get());
        // The listener keeps this pointer. It stays good when the unique_ptr moves into `phones`,
        // because the Phone itself does not move.
        Phone* raw = phone.get();
        client.AddEventListener([this, raw](const EventData& e) {
            raw->events.push_back({world.Now(), e});
        });
        // Credentials, version and region are all set before any connect, so a test can still
        // change them between AddPhone and ConnectUsingSettings.
        client.AuthValues().AuthType = CustomAuthenticationType::Custom;
        client.AuthValues().UserId = user;
        client.AuthValues().Token = TestToken(user);
        client.AuthValues().AddAuthParameter("username", user);
        client.ServerSettings().AppVersion = "1";
        client.ServerSettings().FixedRegion = "asia";
        client.SetNickName(user);
        client.SetGameVersion("1.0");
        phones.push_back(std::move(phone));
        // References stay valid as more phones are added: the vector moves its pointers, never the
        // phones.
        return *raw;
    }

    // Connected and in the default lobby.
    Phone& SignIn(const std::string& user) {
        Phone& p = AddPhone(user);
        // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. A
        // failed sign-in is therefore recorded, and the test goes on with the phone.
        EXPECT_TRUE(p.rooms().ConnectUsingSettings());
        EXPECT_TRUE(world.RunUntil([&] { return p.journal->Has("ConnectedToMaster"); }, 2)) << user;
        // The lobby is joined only after the master server has answered, hence two separate waits.
        EXPECT_TRUE(p.rooms().JoinLobby());
        EXPECT_TRUE(world.RunUntil([&] { return p.rooms().InLobby(); }, 2)) << user;
        return p;
    }

    // Both time limits are 60 seconds, longer than these tests run, so seats and rooms expire only
    // where a test lowers them. `lobby` names the property keys that the room list may show; the
    // others are seen only inside the room.
    static RoomOptions Options(int maxPlayers, Hashtable properties = {},
                               std::vector<std::string> lobby = {}) {
        RoomOptions o;
        o.MaxPlayers = maxPlayers;
        o.PlayerTtl = 60000;
        o.EmptyRoomTtl = 60000;
        o.PublishUserId = true;
        o.CustomRoomProperties = std::move(properties);
        o.CustomRoomPropertiesForLobby = std::move(lobby);
        return o;
    }

    // Creates (or joins) and waits until the device is in the room.
    void CreateAndWait(Phone& p, const std::string& name, const RoomOptions& options) {
        // A failed ASSERT leaves only this helper, not the test that called it, so later lines
        // still run.
        ASSERT_TRUE(p.rooms().CreateRoom(name, options));
        ASSERT_TRUE(world.RunUntil([&] { return p.rooms().InRoom(); }, 2)) << p.device->name();
    }
    void JoinAndWait(Phone& p, const std::string& name) {
        ASSERT_TRUE(p.rooms().JoinRoom(name));
        ASSERT_TRUE(world.RunUntil([&] { return p.rooms().InRoom(); }, 2)) << p.device->name();
    }
    // Returns at once if the line is already in the journal, so it cannot wait for a repeat of the
    // same text. The limit is in simulated seconds.
    bool WaitFor(Phone& p, const std::string& line, double seconds = 2) {
        return world.RunUntil([&] { return p.journal->Has(line); }, seconds);
    }

    World world;
    std::vector<std::unique_ptr<Phone>> phones;
};

}  // namespace tumbora::sim::testing
