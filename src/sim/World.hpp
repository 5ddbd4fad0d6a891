#pragma once
// The deterministic world of tests, the simulator and the benchmarks: one virtual clock, the
// service cores, and any number of whole devices (applications with their service clients)
// linked to the cores by in-memory links. Every device's random numbers and the cores' own
// draws come from one world seed, so a run repeats exactly.
//
// The cores: rooms, the back-end, chat, video signalling and the realtime database, all but the
// back-end admitting the back-end's signed realtime tokens. The back-end and the database share one
// SQLite store in memory that answers every write before it returns. Each device reaches the
// back-end and the database at an address of its own, which the services see as its network
// address (for their per-address limits).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clients/AdsServiceClient.hpp"
#include "platform/clients/BackendServiceClient.hpp"
#include "platform/clients/ChatServiceClient.hpp"
#include "platform/clients/DatabaseServiceClient.hpp"
#include "platform/clients/RoomServiceClient.hpp"
#include "platform/clients/SocialServiceClient.hpp"
#include "platform/clients/VideoServiceClient.hpp"
#include "platform/engine/Application.hpp"
#include "platform/transport/LinkHost.hpp"
#include "platform/transport/LinkRequestChannel.hpp"
#include "platform/transport/LinkRequestServer.hpp"
#include "platform/transport/MemoryNetwork.hpp"
#include "server/ads/AdsCore.hpp"
#include "server/ads/AdsRoutes.hpp"
#include "server/auth/SignedTokens.hpp"
#include "server/backend/BackendCore.hpp"
#include "server/backend/BackendHttpRoutes.hpp"
#include "server/database/DatabaseCore.hpp"
#include "server/database/DatabaseRoutes.hpp"
#include "server/room/RoomEndpoint.hpp"
#include "server/social/SocialCore.hpp"
#include "server/social/SocialRoutes.hpp"
#include "server/store/SqliteStore.hpp"
#include "sim/ChatLinkHost.hpp"
#include "sim/TestTokens.hpp"
#include "sim/VideoLinkHost.hpp"

namespace tumbora::sim {

struct WorldOptions {
    std::uint64_t seed = 1;
    double frameSeconds = 1.0 / 60;  // what Step() advances
    double latency = 0.02;           // one-way, for every device unless set otherwise
    std::string roomAddress = "rooms";
    std::string roomApplicationId = "tumbora";
    server::RoomCoreConfig rooms;
    clients::RoomClientConfig roomClient;
    // Checks room, chat and database tokens; the back-end's realtime tokens when null.
    const server::TokenVerifier* verifier = nullptr;
    std::string logLevel;  // for devices and cores; TUMBORA_LOG_LEVEL or "warn" when empty

    // Signs session tickets and realtime tokens. TestToken() signs with the default.
    std::string tokenSecret = std::string(kWorldTokenSecret);
    std::int64_t realtimeTokenLifetimeMs = 24LL * 3600 * 1000;
    std::string backendAddress = "backend";    // a device's own is "<backendAddress>/<device>"
    std::string databaseAddress = "database";  // likewise
    std::string chatAddress = "chat";
    server::BackendSettings backend = WorldBackendSettings();  // an empty secret takes tokenSecret
    server::DatabaseSettings database;
    std::string socialAddress = "social";                   // likewise
    server::SocialSettings social = WorldSocialSettings();  // an empty secret takes tokenSecret
    server::ChatSettings chat;
    double chatIdleTimeout = 10;  // seconds without a frame before the chat host drops a session
    clients::ChatClientConfig chatClient;
    std::string videoAddress = "video";
    server::VideoSettings video;
    double videoIdleTimeout = 10;  // seconds without a frame before the video host drops a session
    clients::VideoClientConfig videoClient;
    std::string adsAddress = "ads";  // a device's own is "<adsAddress>/<device>"
    server::AdsSettings ads;
    // The advert creatives; the service's generated ones for a format they have none of.
    std::vector<server::AdCreativeSource> adCreatives;
    transport::LinkRequestChannelConfig requestChannel;

    // Cheap password hashes, so that tests and simulations register accounts quickly.
    static server::BackendSettings WorldBackendSettings();
    static server::SocialSettings WorldSocialSettings();
};

class World;

class Device {
  public:
    const std::string& name() const { return name_; }
    engine::Application& app() { return *app_; }
    clients::RoomServiceClient& rooms() { return *rooms_; }
    clients::BackendServiceClient& backend() { return *backend_; }
    clients::ChatServiceClient& chat() { return *chat_; }
    clients::DatabaseServiceClient& database() { return *database_; }
    clients::VideoServiceClient& video() { return *video_; }
    clients::SocialServiceClient& social() { return *social_; }
    clients::AdsServiceClient& ads() { return *ads_; }
    // Another service client's pump, run before and after each of the device's frames (also
    // while the application is paused).
    void AddPump(std::function<void()> pump) { pumps_.push_back(std::move(pump)); }

  private:
    friend class World;
    std::string name_;
    std::unique_ptr<engine::Application> app_;
    std::shared_ptr<clients::RoomServiceClient> rooms_;
    std::shared_ptr<transport::LinkRequestChannel> backendChannel_, databaseChannel_,
        socialChannel_;
    std::shared_ptr<clients::BackendServiceClient> backend_;
    std::shared_ptr<clients::DatabaseServiceClient> database_;
    std::shared_ptr<clients::ChatServiceClient> chat_;
    std::shared_ptr<clients::VideoServiceClient> video_;
    std::shared_ptr<clients::SocialServiceClient> social_;
    std::shared_ptr<transport::LinkRequestChannel> adsChannel_;
    std::shared_ptr<clients::AdsServiceClient> ads_;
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
    server::BackendCore& backend() { return *backend_; }
    server::DatabaseCore& database() { return *database_; }
    server::SocialCore& social() { return *social_; }
    const server::ChatCore& chat() const { return chat_->core(); }
    const server::VideoCore& video() const { return video_->core(); }
    const server::VideoRelayStats& videoRelayStats() const { return video_->relayStats(); }
    const server::AdsCore& ads() const { return *ads_; }
    server::SqliteStore& store() { return *store_; }
    // The back-end's room and chat tokens, on the world's clock.
    const server::RealtimeTokens& realtimeTokens() const { return *realtimeTokens_; }
    const WorldOptions& options() const { return options_; }

    // Sees every request that reaches the back-end, before the back-end does.
    void TapBackend(std::function<void(const transport::Request&)> tap) {
        backendTaps_.push_back(std::move(tap));
    }
    // Answers in the back-end's place the requests for which `answer` gives a response (a busy
    // or failing server); the others go on to the back-end.
    using BackendAnswer =
        std::function<std::optional<transport::Response>(const transport::Request&)>;
    void AnswerBackend(BackendAnswer answer) { backendAnswers_.push_back(std::move(answer)); }

    // A new device with its own seeded random numbers and its service clients set up to reach
    // the world's services, registered as its services::RoomClient, BackendClient, ChatClient,
    // VideoEngine, RealtimeDatabase, SocialNetwork and Advertising.
    // `settings`: the device's stored settings (a file, to stand for the same phone after a
    // restart); memory ones when null.
    Device& AddDevice(const std::string& name,
                      std::unique_ptr<engine::Settings> settings = nullptr);
    std::size_t deviceCount() const { return devices_.size(); }
    Device& device(std::size_t i) { return *devices_.at(i); }
    // Callbacks that threw on any device (each was logged and its component disabled). A test
    // expects none: a device goes on after a throw, so nothing else may show it.
    std::uint64_t faultCount() const;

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

    // A logger for a core or a device of this world.
    std::shared_ptr<spdlog::logger> MakeLogger(const std::string& name) const;
    // The next seed for something of this world (devices, cores).
    std::uint64_t NextSeed();

  private:
    class BackendTap;
    void ServeRooms();
    void HostServices(const server::TokenVerifier& verifier);
    void AddServiceClients(Device& device);

    WorldOptions options_;
    std::uint64_t seedState_;
    engine::VirtualClock clock_;
    transport::MemoryNetwork network_;
    std::unique_ptr<server::RealtimeTokens> realtimeTokens_;
    transport::LinkHost roomLinks_;
    std::unique_ptr<server::RoomEndpoint> rooms_;
    std::unique_ptr<server::SqliteStore> store_;
    std::unique_ptr<server::SocialCore> social_;
    std::unique_ptr<server::BackendCore> backend_;
    std::unique_ptr<server::DatabaseCore> database_;
    std::unique_ptr<server::BackendHttpRoutes> backendRoutes_;
    std::unique_ptr<BackendTap> backendTap_;
    std::unique_ptr<server::DatabaseRoutes> databaseRoutes_;
    std::unique_ptr<server::SocialRoutes> socialRoutes_;
    std::unique_ptr<transport::LinkRequestServer> backendServer_, databaseServer_, socialServer_;
    std::unique_ptr<ChatLinkHost> chat_;
    std::unique_ptr<VideoLinkHost> video_;
    std::unique_ptr<server::AdsCore> ads_;
    std::unique_ptr<server::AdsRoutes> adsRoutes_;
    std::unique_ptr<transport::LinkRequestServer> adsServer_;
    std::vector<std::function<void(const transport::Request&)>> backendTaps_;
    std::vector<BackendAnswer> backendAnswers_;
    std::vector<std::unique_ptr<Device>> devices_;  // last: devices go before the network
};

}  // namespace tumbora::sim
