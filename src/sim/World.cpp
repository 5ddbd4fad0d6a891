#include "sim/World.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdlib>

#include "sim/TestTokens.hpp"

namespace tumbora::sim {

std::string TestToken(std::string_view userId) { return "test-token:" + std::string(userId); }

World::World(WorldOptions options)
    : options_(std::move(options)),
      seedState_(options_.seed),
      network_(clock_, options_.latency),
      roomLinks_(network_.Listen(options_.roomAddress)) {
    const server::TokenVerifier* verifier = options_.verifier;
    if (!verifier) {
        ownVerifier_ = std::make_unique<TestTokenVerifier>();
        verifier = ownVerifier_.get();
    }
    server::RoomCoreConfig config = options_.rooms;
    config.seed = NextSeed();
    rooms_ = std::make_unique<server::RoomEndpoint>(
        config, *verifier,
        server::ByteSink{[this](server::SessionId id, std::string_view bytes) { roomLinks_.Send(id, bytes); },
                         [this](server::SessionId id) { roomLinks_.Close(id); }},
        MakeLogger("rooms"));
}

World::~World() = default;

std::int64_t World::NowMs() const { return std::llround(clock_.Now() * 1000); }

std::uint64_t World::NextSeed() { return engine::SplitMix64(seedState_); }

std::shared_ptr<spdlog::logger> World::MakeLogger(const std::string& name) const {
    static auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    logger->set_pattern("%H:%M:%S.%e [%n] %l: %v");
    std::string level = options_.logLevel;
    if (level.empty()) {
        const char* env = std::getenv("TUMBORA_LOG_LEVEL");
        level = env ? env : "warn";
    }
    logger->set_level(spdlog::level::from_str(level));
    return logger;
}

Device& World::AddDevice(const std::string& name) {
    auto device = std::make_unique<Device>();
    device->name_ = name;
    engine::ApplicationOptions o;
    o.name = name;
    o.clock = &clock_;
    o.seed = NextSeed();
    o.logger = MakeLogger(name);
    device->app_ = std::make_unique<engine::Application>(std::move(o));
    device->rooms_ = std::make_shared<clients::RoomServiceClient>(*device->app_, network_.Host(name),
                                                                  options_.roomClient);
    device->rooms_->ServerSettings().Server = options_.roomAddress;
    device->rooms_->ServerSettings().AppIdRealtime = options_.roomApplicationId;
    device->app_->SetService<services::RoomClient>(device->rooms_);
    devices_.push_back(std::move(device));
    return *devices_.back();
}

void World::ServeRooms() {
    const std::int64_t now = NowMs();
    for (auto& e : roomLinks_.Poll()) {
        switch (e.kind) {
            case transport::LinkHost::Event::Kind::Opened: rooms_->Open(e.link, now); break;
            case transport::LinkHost::Event::Kind::Message: rooms_->Receive(e.link, e.bytes, now); break;
            case transport::LinkHost::Event::Kind::Closed: rooms_->Closed(e.link, now); break;
        }
    }
    rooms_->Tick(now);
}

void World::Step(double dt) {
    clock_.Advance(dt);
    ServeRooms();
    for (auto& pump : serverPumps_) pump();
    for (auto& d : devices_) {
        d->rooms_->Service();
        for (auto& pump : d->pumps_) pump();
        if (!d->app_->paused()) d->app_->Frame();
        // What the frame asked for leaves now rather than a frame later.
        d->rooms_->Service();
        for (auto& pump : d->pumps_) pump();
    }
}

void World::RunFor(double seconds) {
    const double end = clock_.Now() + seconds;
    while (clock_.Now() + 1e-9 < end) Step(std::min(options_.frameSeconds, end - clock_.Now()));
}

bool World::RunUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const double end = clock_.Now() + timeoutSeconds;
    while (!done()) {
        if (clock_.Now() + 1e-9 >= end) return false;
        Step(std::min(options_.frameSeconds, end - clock_.Now()));
    }
    return true;
}

}  // namespace tumbora::sim
