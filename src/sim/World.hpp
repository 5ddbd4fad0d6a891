#pragma once
// The deterministic world of tests, the simulator and the benchmarks: one virtual clock, the
// service cores, and any number of whole devices (applications with their service clients)
// linked to the cores by in-memory links. Every device's random numbers and the cores' own
// draws come from one world seed, so a run repeats exactly.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clients/RoomServiceClient.hpp"
#include "platform/engine/Application.hpp"
#include "platform/transport/LinkHost.hpp"
#include "platform/transport/MemoryNetwork.hpp"
#include "server/room/RoomEndpoint.hpp"

namespace tumbora::sim {

struct WorldOptions {
    std::uint64_t seed = 1;
    double frameSeconds = 1.0 / 60;  // what Step() advances
    double latency = 0.02;           // one-way, for every device unless set otherwise
    std::string roomAddress = "rooms";
    std::string roomApplicationId = "tumbora";
    server::RoomCoreConfig rooms;
    clients::RoomClientConfig roomClient;
    const server::TokenVerifier* verifier = nullptr;  // test tokens when null
    std::string logLevel;  // for devices and cores; TUMBORA_LOG_LEVEL or "warn" when empty
};

class World;

class Device {
public:
    const std::string& name() const { return name_; }
    engine::Application& app() { return *app_; }
    clients::RoomServiceClient& rooms() { return *rooms_; }
    // Another service client's pump, run before and after each of the device's frames (also
    // while the application is paused).
    void AddPump(std::function<void()> pump) { pumps_.push_back(std::move(pump)); }

private:
    friend class World;
    std::string name_;
    std::unique_ptr<engine::Application> app_;
    std::shared_ptr<clients::RoomServiceClient> rooms_;
    std::vector<std::function<void()>> pumps_;
};

class World {
public:
    explicit World(WorldOptions options = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    engine::VirtualClock& clock() { return clock_; }
    double Now() const { return clock_.Now(); }
    std::int64_t NowMs() const;
    std::uint64_t seed() const { return options_.seed; }
    transport::MemoryNetwork& network() { return network_; }
    server::RoomEndpoint& rooms() { return *rooms_; }
    const WorldOptions& options() const { return options_; }

    // A new device with its own seeded random numbers and a room client set up to reach the
    // world's room service (registered as the device's services::RoomClient).
    Device& AddDevice(const std::string& name);
    std::size_t deviceCount() const { return devices_.size(); }
    Device& device(std::size_t i) { return *devices_.at(i); }

    // Advances the clock, lets the cores serve what arrived, then runs one frame on every device
    // that is not paused. A paused device's clients still move bytes.
    void Step() { Step(options_.frameSeconds); }
    void Step(double dt);
    void RunFor(double seconds);
    // Steps until `done` holds or `timeoutSeconds` of virtual time have passed; whether it holds.
    bool RunUntil(const std::function<bool()>& done, double timeoutSeconds);

    // Takes the device off the network (its links go silent) or puts it back.
    void CutOff(Device& device) { network_.SetOnline(device.name(), false); }
    void Restore(Device& device) { network_.SetOnline(device.name(), true); }
    void SetLatency(Device& device, double seconds) { network_.SetLatency(device.name(), seconds); }

    // Another core's pump, run once per step after the room service.
    void AddServerPump(std::function<void()> pump) { serverPumps_.push_back(std::move(pump)); }
    // A logger for a core or a device of this world.
    std::shared_ptr<spdlog::logger> MakeLogger(const std::string& name) const;
    // The next seed for something of this world (devices, cores).
    std::uint64_t NextSeed();

private:
    void ServeRooms();

    WorldOptions options_;
    std::uint64_t seedState_;
    engine::VirtualClock clock_;
    transport::MemoryNetwork network_;
    std::unique_ptr<server::TokenVerifier> ownVerifier_;
    transport::LinkHost roomLinks_;
    std::unique_ptr<server::RoomEndpoint> rooms_;
    std::vector<std::function<void()>> serverPumps_;
    std::vector<std::unique_ptr<Device>> devices_;  // last: devices go before the network
};

}  // namespace tumbora::sim
