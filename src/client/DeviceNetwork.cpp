#include "client/DeviceNetwork.hpp"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "client/ServerLookup.hpp"
#include "platform/protocol/RoomCodec.hpp"
#include "platform/services/BackendClient.hpp"
#include "server/host/ServerConfig.hpp"

namespace tumbora::client {

// An HTTP channel to the device's node that can be pointed at another. An answer that never came
// from the node it points at now is reported to `unanswered` (on the channel's thread).
class DeviceNetwork::NodeChannel final : public transport::RequestChannel,
                                         public std::enable_shared_from_this<NodeChannel> {
  public:
    explicit NodeChannel(const std::string& http)
        : current_(std::make_shared<transport::HttpRequestChannel>(http)) {}

    void Send(transport::Request request, std::function<void(transport::Response)> done) override {
        std::shared_ptr<transport::HttpRequestChannel> to;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            to = current_;
            generation = generation_;
        }
        std::weak_ptr<NodeChannel> self = weak_from_this();
        to->Send(std::move(request),
                 [self, generation, done = std::move(done)](transport::Response answer) {
                     if (answer.status == 0)
                         if (auto s = self.lock()) s->Unanswered(generation);
                     done(std::move(answer));
                 });
    }

    // Requests from now on go to `http`. The old channel is kept: closing it would wait on a
    // connection to a dead machine; what it still holds is answered with status 0 in the end.
    void PointAt(const std::string& http) {
        std::lock_guard lock(mutex_);
        retired_.push_back(std::move(current_));
        current_ = std::make_shared<transport::HttpRequestChannel>(http);
        ++generation_;
    }

    void Watch(std::function<void()> unanswered) {
        std::lock_guard lock(mutex_);
        unanswered_ = std::move(unanswered);
    }

  private:
    void Unanswered(std::uint64_t generation) {
        std::function<void()> tell;
        {
            std::lock_guard lock(mutex_);
            if (generation != generation_) return;
            tell = unanswered_;
        }
        if (tell) tell();
    }

    std::mutex mutex_;
    std::shared_ptr<transport::HttpRequestChannel> current_;
    std::vector<std::shared_ptr<transport::HttpRequestChannel>> retired_;
    std::uint64_t generation_ = 0;
    std::function<void()> unanswered_;
};

// The device's UDP host, made again for a node with another link key (the nodes of one cluster
// share theirs, so a move normally keeps it). Links already made stay on the host they began on.
class DeviceNetwork::NodeConnector final : public transport::Connector {
  public:
    NodeConnector(transport::UdpHostOptions options, const std::string& linkKey)
        : options_(std::move(options)) {
        UseKey(linkKey);
    }
    std::shared_ptr<transport::Link> Connect(const std::string& address) override {
        return hosts_.back()->Connect(address);
    }
    void UseKey(const std::string& linkKey) {
        if (!hosts_.empty() && linkKey == key_) return;
        key_ = linkKey;
        transport::UdpHostOptions options = options_;
        // Links only to the key the server's /health shows.
        if (auto key = protocol::LinkKeyBytes(linkKey)) options.serverLinkKey = *key;
        hosts_.push_back(std::make_shared<transport::UdpConnector>(options));
        if (halted_) hosts_.back()->Halt();
    }
    void Halt() {
        halted_ = true;
        for (auto& h : hosts_)
            h->Halt();
    }

  private:
    transport::UdpHostOptions options_;
    std::string key_;
    std::vector<std::shared_ptr<transport::UdpConnector>> hosts_;
    bool halted_ = false;
};

// A room link that went silent or never opened may mean a dead node.
class DeviceNetwork::RoomWatch final : public services::RoomCallbacks {
  public:
    explicit RoomWatch(DeviceNetwork& net) : net_(net) {}
    void OnDisconnected(services::DisconnectCause cause) override {
        using services::DisconnectCause;
        if (cause == DisconnectCause::ClientTimeout || cause == DisconnectCause::ServerTimeout ||
            cause == DisconnectCause::ExceptionOnConnect)
            net_.Suspect();
    }

  private:
    DeviceNetwork& net_;
};

ServerHttpAddress ParseServerAddress(std::string_view address) {
    std::string host(address);
    std::uint16_t port = server::DefaultPorts::kHttp;
    if (address.find(':') != std::string_view::npos &&
        !transport::ParseHostPort(address, host, port))
        throw std::invalid_argument("not a server address: '" + std::string(address) +
                                    "' (host or host:port)");
    if (host.empty())
        throw std::invalid_argument("not a server address: '" + std::string(address) + "'");
    return {host, host + ":" + std::to_string(port)};
}

ServerAddresses AddressesFromHealth(const ServerHttpAddress& server,
                                    const transport::Response& answer) {
    if (answer.status != 200)
        throw std::runtime_error("no server answers at " + server.http +
                                 (answer.error.empty() ? "" : " (" + answer.error + ")"));
    const auto health = protocol::ParseHealth(answer.body);
    if (!health)
        throw std::runtime_error("the server at " + server.http + " gave no usable /health answer");
    // The ports as the server bound them, at the host this device reaches it by.
    ServerAddresses found = protocol::AddressesAt(server.host, health->ports, health->linkKey);
    found.node = health->node;
    found.nodes = health->nodes;
    return found;
}

ServerAddresses ServerAddressesFor(std::string_view address) {
    const ServerHttpAddress server = ParseServerAddress(address);
    return AddressesFromHealth(server, transport::HttpGet(server.http, "/health"));
}

std::unique_ptr<DeviceNetwork> DeviceNetwork::Connect(engine::Application& app,
                                                      const ServerAddresses& server,
                                                      clients::RoomClientConfig rooms) {
    if (server.rooms.empty()) throw std::invalid_argument("the server has no room address");
    std::unique_ptr<DeviceNetwork> net(new DeviceNetwork());
    net->app_ = &app;
    net->server_ = server;
    transport::UdpHostOptions client;
    client.maxPacketBytes = protocol::RoomLimits::kMaxServerFrameBytes;
    client.maxWaitingBytes = 2 * protocol::RoomLimits::kMaxServerFrameBytes;
    // A device hears every member's events and says far less: one acknowledgement covers what
    // it heard for a while, and mostly rides on its own next message.
    client.ackDelayUs = 100'000;
    net->connector_ = std::make_shared<NodeConnector>(client, server.linkKey);
    net->rooms_ = std::make_shared<clients::RoomServiceClient>(app, net->connector_, rooms);
    const int pick = app.random().RangeExclusive(0, static_cast<int>(server.rooms.size()));
    net->rooms_->ServerSettings().Server = server.rooms[static_cast<std::size_t>(pick)];
    // One channel each, so a slow back-end call does not hold up database reads.
    net->backendChannel_ = std::make_shared<NodeChannel>(server.http);
    net->databaseChannel_ = std::make_shared<NodeChannel>(server.http);
    net->backend_ = std::make_shared<clients::BackendServiceClient>(app, net->backendChannel_);
    net->database_ = std::make_shared<clients::DatabaseServiceClient>(app, net->databaseChannel_);
    net->socialChannel_ = std::make_shared<NodeChannel>(server.http);
    net->social_ = std::make_shared<clients::SocialServiceClient>(app, net->socialChannel_);
    net->chat_ = std::make_shared<clients::ChatServiceClient>(app, net->connector_, server.chat);
    app.SetService<services::RoomClient>(net->rooms_);
    app.SetService<services::ChatClient>(net->chat_);
    if (!server.video.empty()) {
        clients::VideoClientConfig video;
        video.useCamera = true;
        // Capture stamps on the wall clock: two programs on one machine (or on machines whose
        // clocks agree) measure the picture's delay from one's capture to the other's screen.
        video.mediaClockMs = [] {
            return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
        };
        net->video_ = std::make_shared<clients::VideoServiceClient>(app, net->connector_,
                                                                    server.video, video);
        app.SetService<services::VideoEngine>(net->video_);
    }
    app.SetService<services::BackendClient>(net->backend_);
    app.SetService<services::RealtimeDatabase>(net->database_);
    app.SetService<services::SocialNetwork>(net->social_);
    net->adsChannel_ = std::make_shared<NodeChannel>(server.http);
    net->ads_ = std::make_shared<clients::AdsServiceClient>(app, net->adsChannel_);
    app.SetService<services::Advertising>(net->ads_);

    if (!server.node.empty()) {
        net->probe_ = std::make_shared<transport::HttpRequestChannel>(server.http);
        net->refreshAt_ = net->Now() + kHealthRefreshSeconds;
        net->roomWatch_ = std::make_unique<RoomWatch>(*net);
        net->rooms_->AddCallbackTarget(net->roomWatch_.get());
        // Reported on a channel's thread, looked into on the device's.
        auto unanswered = [device = &app, alive = std::weak_ptr<int>(net->alive_),
                           self = net.get()] {
            device->Post([alive, self] {
                if (alive.lock()) self->Suspect();
            });
        };
        for (auto* channel : {&net->backendChannel_, &net->databaseChannel_, &net->socialChannel_,
                              &net->adsChannel_})
            (*channel)->Watch(unanswered);
    }
    return net;
}

DeviceNetwork::~DeviceNetwork() {
    // The channels live on in the device's services: what they report from now on is nobody's.
    for (auto* channel : {&backendChannel_, &databaseChannel_, &socialChannel_, &adsChannel_})
        if (*channel) (*channel)->Watch(nullptr);
    if (roomWatch_) rooms_->RemoveCallbackTarget(roomWatch_.get());
    lookup_.reset();
}

std::shared_ptr<transport::RequestChannel> DeviceNetwork::backend() const {
    return backendChannel_;
}

void DeviceNetwork::CutOff() {
    connector_->Halt();
}

double DeviceNetwork::Now() const {
    return app_->clock().Now();
}

void DeviceNetwork::Pump() {
    rooms_->Service();
    chat_->Service();
    if (video_) video_->Service();
    if (server_.node.empty()) return;  // a single server: nowhere else to go
    if (lookup_ && lookup_->reached()) lookup_.reset();
    const double now = Now();
    if (askAgain_ && now >= askAt_) {
        auto again = std::move(askAgain_);
        askAgain_ = nullptr;
        again();
    }
    if (watch_ == Watch::Idle && now >= refreshAt_) AskHealth();
}

void DeviceNetwork::Suspect() {
    if (server_.node.empty() || watch_ != Watch::Idle) return;
    AskHealth();
}

void DeviceNetwork::AskHealth() {
    watch_ = Watch::Asking;
    std::weak_ptr<int> alive = alive_;
    engine::Application* device = app_;
    probe_->Send(transport::Request{"GET", "/health", {}, {}},
                 [device, alive, self = this](transport::Response answer) {
                     device->Post([alive, self, answer = std::move(answer)] {
                         if (alive.lock()) self->HealthAnswered(answer);
                     });
                 });
}

void DeviceNetwork::HealthAnswered(const transport::Response& answer) {
    if (watch_ != Watch::Asking) return;
    watch_ = Watch::Idle;
    ++healthChecks_;
    refreshAt_ = Now() + kHealthRefreshSeconds;
    if (answer.status == 0) return LookForAnotherNode();
    // The node is there (perhaps busy): the links stay; its list is the newest.
    if (answer.status != 200) return;
    if (const auto health = protocol::ParseHealth(answer.body); health && !health->node.empty())
        server_.nodes = health->nodes;
}

void DeviceNetwork::LookForAnotherNode() {
    std::vector<std::string> servers;
    for (const auto& n : server_.nodes) {
        try {
            ParseServerAddress(n.http);
            servers.push_back(n.http);
        } catch (const std::invalid_argument&) {
        }
    }
    // Last, the node itself: it may come back (a restart), and with no other listed it is the
    // only one to ask.
    servers.push_back(server_.http);
    watch_ = Watch::Moving;
    unanswered_ = 0;
    app_->log().info("server {} does not answer its /health; asking {}", server_.node,
                     servers.front());
    lookup_ = std::make_unique<ServerLookup>(
        *app_, servers, nullptr,
        [this](const std::string& error, std::function<void()> again) {
            const double wait = services::RetryPauseSeconds(++unanswered_);
            app_->log().warn("{}; asking the next node in {:.1f} s", error, wait);
            askAt_ = Now() + wait;
            askAgain_ = std::move(again);
        },
        [this](const ServerAddresses& node) { MoveTo(node); });
}

void DeviceNetwork::MoveTo(const ServerAddresses& node) {
    watch_ = Watch::Idle;
    refreshAt_ = Now() + kHealthRefreshSeconds;
    askAgain_ = nullptr;
    const ServerAddresses from = std::exchange(server_, node);
    if (server_.node.empty()) server_.node = from.node;  // still a cluster's device
    // The new node may not have seen the old one's lease lapse yet; this device knows better.
    std::erase_if(server_.nodes,
                  [&](const protocol::HealthNode& n) { return n.http == from.http; });
    if (node.http == from.http) {
        app_->log().info("server {} answers again", server_.node);
        return;
    }
    ++moves_;
    app_->log().warn("server {} does not answer; moving to {} at {}", from.node, server_.node,
                     node.http);
    connector_->UseKey(node.linkKey);
    const int pick = app_->random().RangeExclusive(0, static_cast<int>(node.rooms.size()));
    rooms_->ServerSettings().Server = node.rooms[static_cast<std::size_t>(pick)];
    chat_->SetServer(node.chat);
    if (video_) video_->SetServer(node.video);
    for (auto* channel : {&backendChannel_, &databaseChannel_, &socialChannel_, &adsChannel_})
        (*channel)->PointAt(node.http);
    probe_ = std::make_shared<transport::HttpRequestChannel>(node.http);
}

}  // namespace tumbora::client
