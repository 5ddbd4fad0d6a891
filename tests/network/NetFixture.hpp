#pragma once
// Helpers for tests on the real network: tumbora-server as a child process on loopback, HTTP
// calls made synchronously, and whole devices (applications with their network clients) driven
// in real time. Every wait is bounded by a deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "client/DeviceNetwork.hpp"
#include "client/EmbeddedServer.hpp"
#include "platform/engine/Application.hpp"
#include "platform/transport/HttpChannel.hpp"
#include "tools/ServerProcess.hpp"

namespace tumbora::network_test {

bool WaitFor(const std::function<bool()>& done, double seconds);

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// tumbora-server in its own process, every port chosen by the system.
class ServerProcess : public tools::ServerProcess {
  public:
    ServerProcess(const std::filesystem::path& dataDir, std::vector<std::string> extraArgs = {});
};

// One request, waited for.
transport::Response Call(transport::RequestChannel& channel, std::string method, std::string path,
                         std::string body = {});

// A player id and its room token, from the back-end over HTTP.
struct Credentials {
    std::string playerId, ticket, token;
};
Credentials SignUp(transport::RequestChannel& backend, const std::string& customId);

// Records room callbacks as short lines.
class Journal final : public services::RoomCallbacks {
  public:
    void OnConnectedToMaster() override { Add("ConnectedToMaster"); }
    void OnJoinedLobby() override { Add("JoinedLobby"); }
    void OnCreatedRoom() override { Add("CreatedRoom"); }
    void OnJoinedRoom() override { Add("JoinedRoom"); }
    void OnJoinRandomFailed(int code, const std::string&) override {
        Add("JoinRandomFailed:" + std::to_string(code));
    }
    void OnPlayerEnteredRoom(const services::Player& p) override { Add("Entered:" + p.NickName); }
    void OnPlayerLeftRoom(const services::Player& p) override { Add("Left:" + p.NickName); }
    void OnDisconnected(services::DisconnectCause cause) override {
        Add("Disconnected:" + std::string(services::ToString(cause)));
    }
    bool Has(const std::string& line) const;
    void Add(std::string line);
    std::vector<std::string> lines;
};

// A device on the real network, signed in to a server's back-end.
struct NetPhone {
    NetPhone(const std::string& name, const protocol::ServerAddresses& server);
    ~NetPhone();
    void Step();
    // Logs in over HTTP and connects to the room service's lobby (again after a drop, as the
    // game signs in again); false on a time-out.
    bool SignIn(const std::string& customId);

    engine::Application app;
    std::unique_ptr<client::DeviceNetwork> net;
    Journal journal;
    std::vector<services::EventData> events;
    Credentials credentials;
    clients::RoomServiceClient& rooms() { return net->rooms(); }
};

// Steps every phone until `done` holds or `seconds` of real time pass.
bool RunUntil(std::vector<NetPhone*> phones, const std::function<bool()>& done, double seconds);

}  // namespace tumbora::network_test
