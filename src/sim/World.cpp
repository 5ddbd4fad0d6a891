/*
 * Hosts the services and devices of one simulated world on one virtual clock. The constructor
 * builds the rooms and HostServices the other services, each behind in-memory links; AddDevice
 * builds an application whose clients reach them over the same network. Step drives it all: it
 * advances the clock, lets the services handle what has arrived, then runs the devices. Seeds come
 * from one shared state, so the order in which the rooms and devices draw them decides what each
 * gets.
 */
#include "sim/World.hpp"

#include "platform/services/CredentialStore.hpp"
#include "platform/services/LocalNotifications.hpp"

#include <fmt/format.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdlib>

#include "platform/prng/Xoshiro256.hpp"
#include "sim/TestTokens.hpp"

namespace tumbora::sim {

// The issuer is built once, at the first call. Its clock stands at 0 and 1 << 62 fits a signed
// 64-bit integer, so issue time plus lifetime cannot overflow.
std::string TestToken(std::string_view userId) {
    // Issued at time 0 with a lifetime no run reaches.
    static const server::RealtimeTokens tokens(kWorldTokenSecret, std::int64_t{1} << 62,
                                               [] { return std::int64_t{0}; });
    return tokens.Issue(userId);
}

server::BackendSettings WorldOptions::WorldBackendSettings() {
    server::BackendSettings s;
    s.passwordCost = server::PasswordCost::Minimum();
    return s;
}

server::SocialSettings WorldOptions::WorldSocialSettings() {
    server::SocialSettings s;
    s.passwordCost = server::PasswordCost::Minimum();
    return s;
}

// Shows each request to the world's taps on its way to the back-end.
class World::BackendTap final : public transport::RequestHandler {
  public:
    BackendTap(World& world, transport::RequestHandler& inner) : world_(world), inner_(inner) {}
    void Handle(const transport::Request& request,
                std::function<void(transport::Response)> reply) override {
        // Taps run before the answers, so they also see requests that are then answered in the
        // back-end's place.
        for (auto& tap : world_.backendTaps_)
            tap(request);
        // The first answer to give a response, in the order they were added, ends the search; the
        // back-end never gets that request.
        for (auto& answer : world_.backendAnswers_)
            if (auto response = answer(request)) return reply(std::move(*response));
        inner_.Handle(request, std::move(reply));
    }

  private:
    World& world_;
    transport::RequestHandler& inner_;
};

// Members are built in the order the header declares them: options_ first, since the seed, network
// and tokens read it, and roomLinks_ before rooms_, whose sink sends and closes through it.
World::World(WorldOptions options)
    : options_(std::move(options)),
      seedState_(options_.seed),
      network_(clock_, options_.latency),
      realtimeTokens_(std::make_unique<server::RealtimeTokens>(
          options_.tokenSecret, options_.realtimeTokenLifetimeMs, [this] { return NowMs(); })),
      roomLinks_(network_.Listen(options_.roomAddress)) {
    const server::TokenVerifier* verifier =
        options_.verifier ? options_.verifier : realtimeTokens_.get();
    server::RoomCoreConfig config = options_.rooms;
    // Replaces any seed set in options_.rooms. This is the first draw, so the rooms get the same
    // seed however many devices follow.
    config.seed = NextSeed();
    rooms_ = std::make_unique<server::RoomEndpoint>(
        config, *verifier,
        server::ByteSink{[this](std::span<const server::SessionId> to, std::string_view bytes) {
                             for (server::SessionId id : to)
                                 roomLinks_.Send(id, bytes);
                         },
                         [this](server::SessionId id) { roomLinks_.Close(id); }},
        MakeLogger("rooms"));
    HostServices(*verifier);
}

// Defaulted here, where BackendTap is a complete type: the header only declares it, and unique_ptr
// cannot delete an incomplete one.
World::~World() = default;

// Each object is built after those it refers to: the store, the cores, their routes, then the
// servers. Members are destroyed in reverse order of declaration, so a new one must be declared
// after what it uses.
void World::HostServices(const server::TokenVerifier& verifier) {
    store_ =
        std::make_unique<server::SqliteStore>(server::SqliteStoreOptions{":memory:", false, 1});
    server::BackendSettings backend = options_.backend;
    if (backend.secret.empty()) backend.secret = options_.tokenSecret;
    if (!backend.newPlayerId)
        // A stream of its own, so the devices' and cores' seeds stay what they were.
        backend.newPlayerId = [state =
                                   std::uint64_t{options_.seed ^ 0xB5AD4ECEDA1CE2A9ULL}]() mutable {
            return fmt::format("{:016X}", prng::SplitMix64(state));
        };
    server::SocialSettings social = options_.social;
    if (social.secret.empty()) social.secret = options_.tokenSecret;
    if (!social.now) social.now = [this] { return NowMs(); };
    if (!social.newUserId)
        social.newUserId = [state = std::uint64_t{options_.seed ^ 0x50C1A1F00D5EED5ULL}]() mutable {
            // The remainder is 0 to 899999999999999, so the id runs from 100000000000000 to
            // 999999999999999: fifteen digits with no leading zero.
            return fmt::format("{:015d}",
                               prng::SplitMix64(state) % 900000000000000ULL + 100000000000000ULL);
        };
    social_ = std::make_unique<server::SocialCore>(std::move(social), *store_);
    // Takes realtimeTokens_ even when options_.verifier is set: that option changes who checks
    // tokens in the rooms, database, chat and video, not who signs the back-end's.
    backend_ = std::make_unique<server::BackendCore>(std::move(backend), *store_, *realtimeTokens_,
                                                     social_.get());
    database_ = std::make_unique<server::DatabaseCore>(options_.database, *store_, verifier);
    backendRoutes_ =
        std::make_unique<server::BackendHttpRoutes>(*backend_, [this] { return NowMs(); });
    backendTap_ = std::make_unique<BackendTap>(*this, *backendRoutes_);
    databaseRoutes_ =
        std::make_unique<server::DatabaseRoutes>(*database_, [this] { return NowMs(); });
    backendServer_ =
        std::make_unique<transport::LinkRequestServer>(*backendTap_, MakeLogger("backend"));
    databaseServer_ =
        std::make_unique<transport::LinkRequestServer>(*databaseRoutes_, MakeLogger("database"));
    socialRoutes_ = std::make_unique<server::SocialRoutes>(*social_, [this] { return NowMs(); });
    socialServer_ =
        std::make_unique<transport::LinkRequestServer>(*socialRoutes_, MakeLogger("social"));
    chat_ = std::make_unique<ChatLinkHost>(network_.Listen(options_.chatAddress), options_.chat,
                                           verifier, options_.chatIdleTimeout);
    server::VideoSettings video = options_.video;
    // Unless the caller sets a test, the channel is looked up as a room in which the user must
    // have a seat. The lookup happens at each call, so it follows players who come and go.
    if (!video.inRoom)
        video.inRoom = [this](std::string_view user, std::string_view channel) {
            return rooms_->core().HasSeat(user, channel);
        };
    video_ = std::make_unique<VideoLinkHost>(network_.Listen(options_.videoAddress), video,
                                             verifier, options_.videoIdleTimeout);
    ads_ = std::make_unique<server::AdsCore>(
        options_.ads, server::WithGeneratedWhereMissing(options_.adCreatives),
        [this] { return NowMs(); });
    adsRoutes_ = std::make_unique<server::AdsRoutes>(*ads_);
    adsServer_ = std::make_unique<transport::LinkRequestServer>(*adsRoutes_, MakeLogger("ads"));
}

// Rounds to the nearest millisecond: one frame of 1/60 s reads 17, where truncation would give 16.
std::int64_t World::NowMs() const {
    return std::llround(clock_.Now() * 1000);
}

std::uint64_t World::NextSeed() {
    return prng::SplitMix64(seedState_);
}

std::shared_ptr<spdlog::logger> World::MakeLogger(const std::string& name) const {
    // One sink serves all these loggers. They are not put in spdlog's registry, so two worlds may
    // each have one named "rooms".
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

Device& World::AddDevice(const std::string& name, std::unique_ptr<engine::Settings> settings) {
    auto device = std::make_unique<Device>();
    device->name_ = name;
    engine::ApplicationOptions o;
    o.name = name;
    o.clock = &clock_;
    o.seed = NextSeed();
    o.logger = MakeLogger(name);
    o.settings = std::move(settings);
    device->app_ = std::make_unique<engine::Application>(std::move(o));
    device->rooms_ = std::make_shared<clients::RoomServiceClient>(
        *device->app_, network_.Host(name), options_.roomClient);
    device->rooms_->ServerSettings().Server = options_.roomAddress;
    device->rooms_->ServerSettings().AppIdRealtime = options_.roomApplicationId;
    device->app_->SetService<services::RoomClient>(device->rooms_);
    AddServiceClients(*device);
    devices_.push_back(std::move(device));
    return *devices_.back();
}

void World::AddServiceClients(Device& d) {
    engine::Application& app = *d.app_;
    // Gives one service a listener for this device and returns the channel to it. For a device
    // named p1 the back-end listens at backend/p1, and p1 is also the host name that CutOff takes
    // offline.
    auto channelTo = [&](const std::string& service, transport::LinkRequestServer& server) {
        // The device's own address at the service: what the service sees as its network address.
        const std::string address = service + "/" + d.name_;
        server.Listen(network_.Listen(address), d.name_);
        return std::make_shared<transport::LinkRequestChannel>(network_.Host(d.name_), address,
                                                               clock_, options_.requestChannel);
    };
    d.backendChannel_ = channelTo(options_.backendAddress, *backendServer_);
    d.databaseChannel_ = channelTo(options_.databaseAddress, *databaseServer_);
    d.socialChannel_ = channelTo(options_.socialAddress, *socialServer_);
    d.social_ = std::make_shared<clients::SocialServiceClient>(app, d.socialChannel_);
    app.SetService<services::SocialNetwork>(d.social_);
    d.backend_ = std::make_shared<clients::BackendServiceClient>(app, d.backendChannel_);
    d.database_ = std::make_shared<clients::DatabaseServiceClient>(app, d.databaseChannel_);
    d.chat_ = std::make_shared<clients::ChatServiceClient>(
        app, network_.Host(d.name_), options_.chatAddress, options_.chatClient);
    app.SetService<services::BackendClient>(d.backend_);
    app.SetService<services::RealtimeDatabase>(d.database_);
    app.SetService<services::ChatClient>(d.chat_);
    d.video_ = std::make_shared<clients::VideoServiceClient>(
        app, network_.Host(d.name_), options_.videoAddress, options_.videoClient);
    app.SetService<services::VideoEngine>(d.video_);
    // A device's kept credentials stay in its memory.
    app.SetService<services::CredentialStore>(std::make_shared<services::MemoryCredentialStore>());
    d.adsChannel_ = channelTo(options_.adsAddress, *adsServer_);
    d.ads_ = std::make_shared<clients::AdsServiceClient>(app, d.adsChannel_);
    app.SetService<services::Advertising>(d.ads_);
    // Local notifications with no desktop behind them: due ones show in the game.
    app.SetService<services::LocalNotifications>(
        std::make_shared<services::LocalNotifications>(app));
    // The captured reference stays valid because the device owns this pump and keeps one heap
    // address. The room client is left out, as Step serves it directly.
    d.pumps_.push_back([&d] {
        d.adsChannel_->Service();
        d.backendChannel_->Service();
        d.databaseChannel_->Service();
        d.socialChannel_->Service();
        d.backend_->Service();
        d.chat_->Service();
        d.video_->Service();
    });
}

// The whole batch is handled at one time, in the order the links gave it; Tick comes last, after
// this step's messages are in.
void World::ServeRooms() {
    const std::int64_t now = NowMs();
    for (auto& e : roomLinks_.Poll()) {
        switch (e.kind) {
            case transport::LinkHost::Event::Kind::Opened:
                rooms_->Open(e.link, now);
                break;
            case transport::LinkHost::Event::Kind::Message:
                rooms_->Receive(e.link, e.bytes, now);
                break;
            case transport::LinkHost::Event::Kind::Closed:
                rooms_->Closed(e.link, now);
                break;
        }
    }
    rooms_->Tick(now);
}

std::uint64_t World::faultCount() const {
    std::uint64_t n = 0;
    for (const auto& d : devices_)
        n += d->app_->faultCount();
    return n;
}

// With the default latency of 0.02 s, a message sent at the end of one step is not yet due at the
// next, 0.0167 s later, and is served in the one after, at 0.0333 s.
void World::Step(double dt) {
    clock_.Advance(dt);
    ServeRooms();
    backendServer_->Poll();
    databaseServer_->Poll();
    socialServer_->Poll();
    adsServer_->Poll();
    chat_->Poll(clock_.Now(), NowMs());
    video_->Poll(clock_.Now());
    // Frames and pumps must not add devices: growing devices_ would invalidate this loop's
    // iterators.
    for (auto& d : devices_) {
        d->rooms_->Service();
        for (auto& pump : d->pumps_)
            pump();
        if (!d->app_->paused()) d->app_->Frame();
        // What the frame asked for leaves now rather than a frame later.
        d->rooms_->Service();
        for (auto& pump : d->pumps_)
            pump();
    }
}

void World::RunFor(double seconds) {
    const double end = clock_.Now() + seconds;
    // The tolerance keeps rounding errors in the summed steps from causing one more tiny step. The
    // last step is cut to end on time: 0.04 s at 1/60 s a frame takes two whole steps and one of
    // about 0.0067 s.
    while (clock_.Now() + 1e-9 < end)
        Step(std::min(options_.frameSeconds, end - clock_.Now()));
}

bool World::RunUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const double end = clock_.Now() + timeoutSeconds;
    // The test comes before the first step and again before the time-out is judged, so a condition
    // that already holds costs no time and one met by the last step still counts.
    while (!done()) {
        if (clock_.Now() + 1e-9 >= end) return false;
        Step(std::min(options_.frameSeconds, end - clock_.Now()));
    }
    return true;
}

}  // namespace tumbora::sim
