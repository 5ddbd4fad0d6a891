/*
 * Runs the server around one loop thread: UDP hosts collect what arrives and wake the loop, which
 * feeds it to the room, chat and video cores, then sends their queued answers in batches at the
 * end of each pass. HTTP is served beside it, with back-end, database and social calls handed to a
 * worker pool, and the status pages reading counters the loop publishes. Work from other threads
 * that must run beside the cores' own goes through Post. Start builds from the store outwards to
 * the network and begins serving last; Stop goes from the network back to the store, so that work
 * already accepted is finished. With a cluster configured, a Redis bus joins in, and its work
 * reaches the loop through Post too.
 */
#include "server/host/ServerHost.hpp"

#include <pthread.h>
#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/protocol/RoomCodec.hpp"
#include "server/ads/AdsRoutes.hpp"
#include "server/auth/SignedTokens.hpp"
#include "server/backend/BackendCore.hpp"
#include "server/chat/ChatFrameServer.hpp"
#include "server/cluster/ClusterBus.hpp"
#include "server/cluster/ClusterRooms.hpp"
#include "server/database/DatabaseCore.hpp"
#include "server/host/HostRoutes.hpp"
#include "server/host/LogLimiter.hpp"
#include "server/host/MailDelivery.hpp"
#include "server/nodes/AccountLimits.hpp"
#include "server/nodes/ChatNodes.hpp"
#include "server/room/RoomEndpoint.hpp"
#include "server/social/SocialCore.hpp"
#include "server/store/OpenStore.hpp"
#include "server/store/OwnerOnly.hpp"
#include "server/video/VideoFrameServer.hpp"

namespace tumbora::server {

namespace {

// Room sessions are numbered across the room ports: the port's index above the link's number.
constexpr int kHostShift = 40;
// The low 40 bits, which hold the link's number; the port's index plus one sits above them. Link 7
// on port index 2 becomes (3 << 40) | 7 = 3298534883335, and masking gives 7 back. The split holds
// as long as link numbers stay below 2^40.
constexpr SessionId kLinkMask = (SessionId{1} << kHostShift) - 1;
// A positive niceness lowers the workers' priority, so password hashes yield the processor to the
// relay loop.
constexpr int kWorkerNiceness = 10;
SessionId RoomSessionOf(std::size_t host, transport::UdpHost::LinkId link) {
    return (static_cast<SessionId>(host + 1) << kHostShift) | link;
}

// The nodes of a cluster share one link key, made from the token secret they share, so that a
// client that learned the key from any node's /health links to every node it is sent to.
std::string ClusterLinkKey(const std::string& secret) {
    // The output size is that of libsodium's default generic hash, 32 bytes, which is also the
    // length of a link key.
    std::string raw(crypto_generichash_BYTES, '\0');
    // The label keeps this key apart from other uses of the same secret, and the zero byte marks
    // where the label ends and the secret begins. Changing either gives every node a new key, so
    // nodes running different labels would no longer share one.
    const std::string label = std::string("tumbora cluster link key") + '\0' + secret;
    // An unkeyed hash (null key, length 0) with no random input: the same secret gives the same
    // key on each node and after each restart, so nothing has to be stored or exchanged.
    crypto_generichash(reinterpret_cast<unsigned char*>(raw.data()), raw.size(),
                       reinterpret_cast<const unsigned char*>(label.data()), label.size(), nullptr,
                       0);
    return raw;
}

}  // namespace

// Counts from an arbitrary start and does not follow changes of the wall clock, so only
// differences between two readings mean anything. It cannot stand in for the time of day in a
// token.
std::int64_t SteadyTimeMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads Linux's own account of the process. The VmRSS line looks like "VmRSS:   1234 kB": stoull
// skips the blanks and stops at the unit, and 1234 * 1024 gives 1263616 bytes.
std::uint64_t ProcessResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    // No such file or no such line: the metric shows 0 and the caller goes on.
    return 0;
}

// Adds time spent in user code and in the kernel, over all threads of the process, so with several
// busy threads it can grow faster than real time. A failed call reads as 0.
double ProcessCpuSeconds() {
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    // Joins whole seconds and microseconds: 2 s and 500000 us become 2.5.
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// The cores and what they stand on, made together and destroyed in reverse: the cores wait for
// their writes, then the store answers the rest and closes.
struct ServerHost::Cores {
    // First in the struct and so destroyed last: the social, back-end and database cores below are
    // built on a reference to it.
    std::unique_ptr<Store> store;
    // One token maker for the back-end, database, rooms, chat and video, so a token issued by one
    // is checked with the same secret and clock by the others.
    std::unique_ptr<RealtimeTokens> tokens;
    std::unique_ptr<SocialCore> social;  // before the back-end, which checks social logins with it
    std::unique_ptr<BackendCore> backend;
    std::unique_ptr<DatabaseCore> database;
    std::unique_ptr<RoomEndpoint> rooms;
    std::unique_ptr<ChatFrameServer> chat;
    std::unique_ptr<VideoFrameServer> video;
    std::unique_ptr<AdsCore> ads;        // locks itself: its routes skip the loop
    std::unique_ptr<MailDelivery> mail;  // its thread hands mails back to the loop
    // With --cluster: the chat and the account limits across nodes, on the host's bus (which
    // goes before the cores: its thread runs their periodic work).
    std::unique_ptr<nodes::NodeLiveness> liveness;
    // Built on a reference to liveness, as accountLimits is, so both must stay declared after it.
    std::unique_ptr<nodes::ChatNodes> chatNodes;
    std::unique_ptr<nodes::AccountLimits> accountLimits;
};

// Only stores its arguments; files and ports are opened in Start. The logger's level is read from
// config_, not from the moved-from parameter, so config_ has to be declared before log_ in the
// class. Of the two clocks, now_ goes to tokens and the HTTP routes, while elapsed_ measures
// durations.
ServerHost::ServerHost(ServerConfig config, std::shared_ptr<spdlog::logger> log, NowFn now,
                       NowFn elapsed)
    : config_(std::move(config)),
      log_(log ? std::move(log) : MakeServerLogger(config_.logLevel)),
      now_(std::move(now)),
      elapsed_(std::move(elapsed)) {}

// Does nothing when Start was not called or failed, since Stop checks running_ first.
ServerHost::~ServerHost() {
    Stop();
}

// Hands work to the loop thread, which runs it in the order posted, ahead of the network events of
// the same pass. Work posted before the loop starts waits in tasks_. The lock is released before
// the notify, so the woken loop does not run straight into a held mutex.
void ServerHost::Post(std::function<void()> work) {
    {
        std::lock_guard lock(loopMutex_);
        tasks_.push_back(std::move(work));
    }
    loopWake_.notify_one();
}

// Called back by the UDP hosts when they have something for the loop. The flag, not the notify,
// carries the news: if the loop is in the middle of a pass, its next wait sees wake_ set and
// returns at once.
void ServerHost::Notify() {
    {
        std::lock_guard lock(loopMutex_);
        wake_ = true;
    }
    loopWake_.notify_one();
}

// Brings the server up in dependency order: checks and secrets, store and cores, ports, cluster,
// loop, HTTP, and last the bus. Any exception leaves running_ false. A second call on a running
// server returns without effect.
void ServerHost::Start() {
    if (running_) return;
    ValidateServerConfig(config_);
    // Every node reads and writes the same records: one PostgreSQL store, never a file of its own.
    if (!config_.cluster.empty() && config_.StoreLocation().rfind("postgresql://", 0) != 0 &&
        config_.StoreLocation().rfind("postgres://", 0) != 0)
        throw ConfigError(
            "a node of a cluster keeps its records in the PostgreSQL store every node shares: "
            "give --store postgresql://...");
    // Must come before the secret is resolved: ResolveTokenSecret makes a missing secret file,
    // after which the check could no longer tell that it had been missing.
    CheckStoreBesideSecret(config_);
    const std::string secret = ResolveTokenSecret(config_);
    // Held in a local until the ports are open. The Make and Open methods therefore take the cores
    // as a parameter instead of reading cores_, which is still null here.
    auto cores = OpenCores(secret);
    // Needed before OpenUdpPorts, which copies it into the options of each UDP host.
    linkSecretKey_ = config_.cluster.empty() ? ResolveLinkKey(config_) : ClusterLinkKey(secret);
    MakeRoomCore(*cores);
    // After the room core, because the video core is given a pointer to it for its seat checks.
    MakeChatAndVideoCores(*cores);
    // The network: rooms first (several ports), then chat and video, then HTTP.
    try {
        // The room ports must exist before StartCluster, which copies their numbers into the
        // node's lease, and http_ before it too, as it adds a page there.
        OpenUdpPorts();
        OpenHttp(*cores);
        if (!config_.cluster.empty()) StartCluster(*cores, secret);
        // Has to be in place before the loop starts, since each pass dereferences cores_ without a
        // check. Cluster wiring is done by then, so it changes the cores while no loop runs.
        cores_ = std::move(cores);
        StartLoop();
        http_->Start();
        // Once every port is bound: the first lease names them all.
        if (bus_) {
            bus_->Start();
            // Until the bus hears the others, what they say is lost (a private message, a
            // status).
            if (!bus_->WaitSubscribed(std::chrono::seconds(5)))
                log_->warn("cluster: Redis does not answer yet; serving, and trying again");
        }
    } catch (...) {
        // Clears up here because the destructor will not: running_ is still false, and Stop would
        // return at once. The caller gets the original exception.
        AbandonStart();
        throw;
    }
    // Set last, so /health reports serving as false until the whole start has succeeded.
    running_ = true;
    LogServing();
}

// The store and the cores that stand on it: tokens, the back-end, the realtime database.
std::unique_ptr<ServerHost::Cores> ServerHost::OpenCores(const std::string& secret) {
    // The folder must exist before the store opens, since the default store file lies in it. A
    // failure is turned into a ConfigError that says which step went wrong.
    try {
        MakeOwnerOnlyDirectory(config_.dataDir);
    } catch (const std::runtime_error& e) {
        throw ConfigError(std::string("cannot create the data folder: ") + e.what());
    }
    // The text returned is the reason for refusing, and empty means there is none. The folder
    // holds the secret files and the default store, so access by other users stops the start.
    if (const std::string problem = OthersMayAccess(config_.dataDir); !problem.empty())
        throw ConfigError("refusing the data folder: " + problem);
    auto cores = std::make_unique<Cores>();
    cores->store = OpenStore(config_.StoreLocation());
    cores->tokens = std::make_unique<RealtimeTokens>(secret, config_.realtimeTokenLifetimeMs, now_);
    BackendSettings backend;
    backend.secret = secret;
    backend.titleId = config_.titleId;
    // Rate first, then burst: by default 100 calls a second from one address, with up to 400 at
    // once.
    backend.perAddress = {config_.requestsPerAddress, config_.requestBurstPerAddress};
    backend.log = log_;
    // The burst is derived from the rate: the default of 2 tries a second allows 20 at once, and a
    // rate of 0 gives a burst of 0 as well.
    backend.credentialsPerAddress = {config_.credentialTriesPerAddress,
                                     10 * config_.credentialTriesPerAddress};
    // Queued mails go to delivery from the loop thread, the one that touches the cores.
    auto queueMails = [this] {
        if (!cores_ || !cores_->mail) return;
        // Takes the outbox in batches of 100, asking for what follows the last id delivery has
        // queued. A full batch means there may be more: 250 mails come as 100, 100 and 50, while
        // exactly 200 cost a third, empty round.
        for (;;) {
            auto mails = cores_->backend->Outbox(cores_->mail->LastQueuedId(), 100);
            const bool more = mails.size() == 100;
            cores_->mail->Enqueue(std::move(mails));
            if (!more) break;
        }
    };
    // The back-end's calls run on worker threads, so the hook only posts; the mails themselves are
    // moved on the loop.
    backend.onMailQueued = [this, queueMails] { Post(queueMails); };
    SocialSettings social;
    social.secret = secret;
    // Social calls get the same rate and burst per address as the back-end's.
    social.perAddress = backend.perAddress;
    social.now = now_;
    cores->social = std::make_unique<SocialCore>(social, *cores->store);
    cores->backend =
        std::make_unique<BackendCore>(backend, *cores->store, *cores->tokens, cores->social.get());
    DatabaseSettings database;
    database.log = log_;
    cores->database = std::make_unique<DatabaseCore>(database, *cores->store, *cores->tokens);
    MailSettings mail;
    mail.smtpUrl = config_.smtpUrl;
    mail.smtpUser = config_.smtpUser;
    mail.smtpPassword = config_.smtpPassword;
    // An empty setting leaves the sender that MailSettings starts with, instead of overwriting it
    // with nothing.
    if (!config_.mailFrom.empty()) mail.from = config_.mailFrom;
    mail.outboxDir = config_.dataDir / "outbox";
    // The callback receives the id of a mail delivery is done with and passes it on to the loop,
    // which has the back-end forget it. Until then the mail stays queued there and a later run
    // would pick it up.
    cores->mail = std::make_unique<MailDelivery>(mail, log_, [this](std::int64_t id) {
        Post([this, id] {
            if (cores_) cores_->backend->ForgetMail(id);
        });
    });
    // Stays in tasks_ until StartLoop. Start has filled cores_ by then, so the lambda's null check
    // lets it through.
    Post(queueMails);  // what an earlier run left queued
    AdsSettings ads;
    ads.interstitialUnits = config_.adInterstitialUnits;
    ads.rewardedUnits = config_.adRewardedUnits;
    ads.rewardedSeconds = config_.adRewardedSeconds;
    std::vector<std::string> skipped;
    auto creatives = ReadAdCreatives(config_.dataDir / "ads", &skipped);
    // A file that cannot be used costs a warning only; the start goes on with the remaining
    // creatives.
    for (const auto& file : skipped)
        log_->warn("ads: {} is not an advert creative; skipped", file);
    cores->ads = std::make_unique<AdsCore>(
        std::move(ads), WithGeneratedWhereMissing(std::move(creatives)), elapsed_);
    return cores;
}

void ServerHost::MakeRoomCore(Cores& cores) {
    RoomCoreConfig rooms;
    rooms.applicationIds = config_.roomApplicationIds;
    rooms.maxSessions = config_.maxRoomSessions;
    rooms.maxRooms = config_.maxRooms;
    rooms.maxEventContentBytes = config_.maxEventBytes;
    rooms.eventsPerSecond = config_.eventsPerSecond;
    // Twice the rate, but at least 10, so that a low rate still lets a short flurry through: 60 a
    // second gives 120, 3 a second gives 10 and not 6.
    rooms.eventBurst = std::max(2 * config_.eventsPerSecond, 10.0);
    rooms.sessionTimeoutMs = config_.sessionTimeoutMs;
    rooms.codeTriesPerAddressPerSecond = config_.roomNameTriesPerAddress;
    // The same factor of ten as for passwords: 4 a second allows 40 at once by default.
    rooms.codeTryBurstPerAddress = 10 * config_.roomNameTriesPerAddress;
    // The start time alone would do for a single process. Two nodes started in the same
    // millisecond would draw the same names, so a cluster mixes 64 random bits in below.
    rooms.seed = static_cast<std::uint64_t>(now_());
    // Nodes name the rooms they make in one name space: each draws from a seed of its own.
    if (!config_.cluster.empty())
        rooms.seed ^= (std::uint64_t{randombytes_random()} << 32) | randombytes_random();
    // One outgoing queue for each room port. It is sized before the core is made because the
    // core's sink indexes it by port.
    roomSends_.assign(static_cast<std::size_t>(config_.roomHosts), {});
    // The core knows sessions only by number; these two callbacks turn the number back into a port
    // and a link. They write to queues that have no lock, so the core has to be driven from the
    // loop thread.
    cores.rooms = std::make_unique<RoomEndpoint>(
        rooms, *cores.tokens,
        ByteSink{[this](std::span<const SessionId> to, std::string_view bytes) {
                     SendRoomBytes(to, bytes);
                 },
                 [this](SessionId id) { CloseRoomSession(id); }},
        log_);
}

// Queues bytes for a set of sessions; nothing is sent until FlushSends or a close on that port.
// The set must not be empty, as its first entry is read at once.
void ServerHost::SendRoomBytes(std::span<const SessionId> to, std::string_view bytes) {
    // One shared copy per room port; a room's members are mostly on one.
    const std::size_t first = (to[0] >> kHostShift) - 1;
    // All receivers on one port: a single entry carries the bytes once and lists the links.
    if (std::all_of(to.begin(), to.end(),
                    [&](SessionId s) { return (s >> kHostShift) - 1 == first; })) {
        auto& m = roomSends_[first].emplace_back();
        m.bytes.assign(bytes);
        m.links.reserve(to.size());
        for (SessionId s : to)
            m.links.push_back(s & kLinkMask);
        // Counts receivers, not calls: one event relayed to five sessions adds 5.
        counters_.roomMessagesOut += to.size();
        return;
    }
    // Receivers on several ports get one copy per port. For ports 0, 1, 0 the first two each push
    // an entry, and the third finds port 0 already served and only adds its link. The search back
    // is quadratic in the number of receivers.
    for (std::size_t i = 0; i < to.size(); ++i) {
        const std::size_t host = (to[i] >> kHostShift) - 1;
        bool earlier = false;  // this port got these bytes for an earlier receiver
        for (std::size_t j = 0; j < i && !earlier; ++j)
            earlier = (to[j] >> kHostShift) - 1 == host;
        if (!earlier) roomSends_[host].push_back({{}, std::string(bytes)});
        // The last entry of this port's queue is the one pushed in this call, because nothing else
        // adds to the queues meanwhile.
        roomSends_[host].back().links.push_back(to[i] & kLinkMask);
    }
    counters_.roomMessagesOut += to.size();
}

void ServerHost::CloseRoomSession(SessionId id) {
    // What was sent before goes out first.
    const std::size_t host = (id >> kHostShift) - 1;
    // Hands over the whole port's queue, not just this link's share, so messages to the other
    // links keep their order. Without it, a refusal sent just before the close would still be
    // waiting here when the link goes.
    roomHosts_[host]->SendShared(roomSends_[host]);
    roomHosts_[host]->Close(id & kLinkMask);
}

void ServerHost::MakeChatAndVideoCores(Cores& cores) {
    ChatSettings chat;
    chat.applicationIds = config_.chatApplicationIds;
    chat.log = log_;
    // Chat has a single port, so the link's number serves as the session id and needs no shifting.
    // The close callback sends the queued batch first, for the same reason as in the rooms.
    cores.chat = std::make_unique<ChatFrameServer>(
        chat, *cores.tokens,
        ChatLink{[this](ChatSessionId id, std::string bytes) {
                     chatSends_.emplace_back(id, std::move(bytes));
                 },
                 [this](ChatSessionId id) {
                     chatHost_->SendBatch(chatSends_);
                     chatHost_->Close(id);
                 }});
    VideoSettings video;
    video.applicationIds = config_.videoApplicationIds;
    video.log = log_;
    // Lets video ask whether a user sits in the room a channel is named after. The captured
    // pointer stays good because the room core is declared before the video core and so outlives
    // it; the call happens on the loop, where the rooms change.
    video.inRoom = [rooms = cores.rooms.get()](std::string_view user, std::string_view channel) {
        return rooms->core().HasSeat(user, channel);
    };
    // Video is given two ways to send and no way to close a link. Signalling and media go to
    // separate queues, since FlushSends sends the first reliably and the second without resending.
    cores.video = std::make_unique<VideoFrameServer>(
        video, *cores.tokens,
        VideoLink{[this](VideoSessionId id, std::string bytes) {
                      videoSends_.emplace_back(id, std::move(bytes));
                  },
                  [this](VideoSessionId id, std::string bytes) {
                      videoMediaSends_.emplace_back(id, std::move(bytes));
                  }});
}

// Makes the UDP hosts for rooms, chat and video. Each gets Notify as its callback, so traffic on
// any port wakes the loop.
void ServerHost::OpenUdpPorts() {
    for (int i = 0; i < config_.roomHosts; ++i) {
        transport::UdpHostOptions o;
        o.bindAddress = config_.bindAddress;
        // Port 0 is passed on as it is, so that the system picks a free port for each host; adding
        // the index would ask for ports 1 and 2. Otherwise the ports are consecutive: 7351, 7352
        // and 7353 by default.
        o.port = config_.roomPort == 0 ? 0 : static_cast<std::uint16_t>(config_.roomPort + i);
        o.maxPeers = config_.usersPerRoomHost;
        o.maxPacketBytes = protocol::RoomLimits::kMaxClientFrameBytes;
        // Room for four frames of the largest size, so the bound on waiting data follows the frame
        // limit when that changes.
        o.maxWaitingBytes = 4 * protocol::RoomLimits::kMaxClientFrameBytes;
        // 8 MiB, to hold the datagrams that pile up between two passes of the network thread.
        o.socketBufferBytes = 8 << 20;
        o.minPassIntervalUs = config_.roomPassIntervalUs;
        o.maxQueuedBytes = config_.linkMaxQueuedBytes;
        o.maxUntrustedPerAddress = config_.untrustedLinksPerAddress;
        o.maxUntrusted = config_.untrustedLinks;
        o.untrustedWaitingBytes = config_.untrustedWaitingBytes;
        o.handshakesPerSecond = config_.handshakesPerSecond;
        // The burst equals one second's allowance, so a quiet port can answer that many handshakes
        // at once.
        o.handshakeBurst = config_.handshakesPerSecond;
        o.handshakesPerAddressPerSecond = config_.handshakesPerAddressPerSecond;
        // The same key on every port: clients learn a single public key from /health and use it
        // for rooms, chat and video alike.
        o.linkSecretKey = linkSecretKey_;
        roomHosts_.push_back(std::make_unique<transport::UdpHost>(o, [this] { Notify(); }));
    }
    transport::UdpHostOptions c;
    c.bindAddress = config_.bindAddress;
    c.port = config_.chatPort;
    c.maxPeers = config_.maxChatUsers;
    c.maxPacketBytes = kMaxChatFrameBytes;
    c.maxWaitingBytes = 4 * kMaxChatFrameBytes;
    // Unlike the rooms, chat and video set no handshake or untrusted-link limits here, so the
    // defaults of UdpHostOptions apply to them.
    c.linkSecretKey = linkSecretKey_;
    chatHost_ = std::make_unique<transport::UdpHost>(c, [this] { Notify(); });
    transport::UdpHostOptions v;
    v.bindAddress = config_.bindAddress;
    v.port = config_.videoPort;
    // Video has no user limit of its own and takes the chat's.
    v.maxPeers = config_.maxChatUsers;
    v.maxPacketBytes = kMaxVideoFrameBytes;
    v.maxWaitingBytes = 4 * kMaxVideoFrameBytes;
    v.linkSecretKey = linkSecretKey_;
    videoHost_ = std::make_unique<transport::UdpHost>(v, [this] { Notify(); });
}

// Makes the HTTP server and the worker pool and registers the routes; requests are taken only once
// Start calls http_->Start(). The routes keep references to the cores and a raw pointer to the
// pool, so http_ must stop before either goes away.
void ServerHost::OpenHttp(Cores& cores) {
    transport::HttpServerOptions h;
    h.bindAddress = config_.bindAddress;
    h.port = config_.httpPort;
    h.maxBodyBytes = config_.httpMaxBodyBytes;
    h.threads = config_.httpThreads;
    h.requestDeadlineMs = config_.httpRequestDeadlineMs;
    h.connectionsPerAddress = config_.httpConnectionsPerAddress;
    h.reservedThreads = config_.httpReservedThreads;
    h.tlsCertFile = config_.tlsCertFile.string();
    h.tlsKeyFile = config_.tlsKeyFile.string();
    http_ = std::make_unique<transport::HttpServer>(h);
    // Below the relay loop: a login flood takes the processor time the rooms leave.
    workers_ = std::make_unique<WorkerPool>(static_cast<std::size_t>(config_.workerThreads),
                                            config_.workerQueue, kWorkerNiceness);
    // The service routes get a function that offers work to the pool. It returns Submit's result,
    // by which the route learns whether the work was taken or has to be answered as busy.
    AddServiceRoutes(*http_, *cores.backend, *cores.database, now_,
                     [pool = workers_.get()](std::string key, std::function<void()> work) {
                         return pool->Submit(std::move(key), std::move(work));
                     });
    AddSocialRoutes(*http_, *cores.social, now_,
                    [pool = workers_.get()](std::string key, std::function<void()> work) {
                        return pool->Submit(std::move(key), std::move(work));
                    });
    // Adverts bypass both pool and loop, which they can because AdsCore does its own locking.
    http_->Route(std::string(protocol::kAdsPathPrefix), {"POST"},
                 std::make_shared<AdsRoutes>(*cores.ads));
    // The status pages are built without the worker pool, so they still answer while every worker
    // is busy with hashes.
    http_->Page("/health", [this] {
        return transport::HttpPage{200, "application/json", HealthJson()};
    });
    http_->Page("/metrics", [this] {
        return transport::HttpPage{200, "text/plain; version=0.0.4", MetricsText()};
    });
}

// The flag is cleared without the lock because no loop thread exists yet. startedMs_ is the base
// of the uptime in /health.
void ServerHost::StartLoop() {
    stopLoop_ = false;
    startedMs_ = elapsed_();
    loop_ = std::thread([this] { RunLoop(); });
}

// Asks the loop to end and waits until it has made its last pass and run the tasks left over. It
// must not be called from the loop thread, which would then be joining itself.
void ServerHost::StopLoop() {
    {
        std::lock_guard lock(loopMutex_);
        stopLoop_ = true;
    }
    loopWake_.notify_one();
    loop_.join();
}

// Joins the cores to the other nodes: makes the bus, the room directory and the node's lease, then
// hooks up chat, account limits and token revocation. It only wires things together; traffic
// begins when Start calls bus_->Start().
void ServerHost::StartCluster(Cores& cores, const std::string& secret) {
    cluster::ClusterBusOptions options;
    try {
        options.address = cluster::RedisAddress::Parse(config_.cluster);
    } catch (const std::invalid_argument& e) {
        throw ConfigError(std::string("cluster: ") + e.what());
    }
    // A password in the address wins; the separate one fills in only when the address has none.
    if (options.address.password.empty()) options.address.password = config_.clusterPassword;
    options.nodeId = config_.nodeId;
    if (options.nodeId.empty()) {
        // The zeroed buffer, with its last byte kept back from the call, leaves the name
        // terminated even when it is cut short.
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        // Keeps letters, digits, hyphens and dots and turns anything else into a hyphen. With at
        // most 40 characters of it and the port added, "my_host.local" on 7350 becomes
        // "my-host.local-7350". The port tells apart two nodes on one machine.
        std::string host;
        for (const char* c = name; *c; ++c)
            host +=
                std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.' ? *c : '-';
        options.nodeId =
            (host.empty() ? "node" : host.substr(0, 40)) + "-" + std::to_string(http_->Port());
    }
    bus_ = std::make_unique<cluster::ClusterBus>(
        options, [this](std::function<void()> work) { Post(std::move(work)); }, log_);
    // What the lease tells of this node: its ports are bound by now and stay until it stops.
    cluster::NodeLease self;
    self.host = config_.publicHost.empty() ? NamedHost() : config_.publicHost;
    for (const auto& h : roomHosts_)
        self.roomPorts.push_back(h->Port());
    cluster::ClusterRoomsSettings settings;
    settings.secret = secret;
    settings.now = now_;
    // The lambda is called for each lease: it copies the fixed part and fills in the current load.
    // The load comes from counters_, not from the cores, so it need not run on the loop thread.
    clusterRooms_ = std::make_unique<cluster::ClusterRooms>(
        *bus_, settings,
        [this, self] {
            cluster::NodeLease lease = self;
            lease.httpPort = http_->Port();  // bound before the bus starts
            lease.rooms = counters_.rooms;
            lease.users = counters_.roomSessions;
            return lease;
        },
        log_);
    cores.rooms->core().SetDirectory(clusterRooms_.get());
    clusterRooms_->ServeLobby(cores.rooms->core(),
                              [this](std::function<void()> work) { Post(std::move(work)); });
    // The node's one sign of life is its lease, renewed before the directory reads the leases.
    // The chat and the account limits across nodes hang on the same bus. A lease found lapsed
    // (the others forgot this node's rooms) has the rooms told to the directory again.
    cores.liveness = std::make_unique<nodes::NodeLiveness>(
        *bus_, [this](std::function<void()> work) { Post(std::move(work)); },
        [rooms = clusterRooms_.get()] { return rooms->LeaseJson(); });
    // Captures the room core by pointer; it has every room reported afresh when the lease was
    // found lapsed.
    cores.liveness->OnRebuild([rooms = cores.rooms.get()] { rooms->core().ReportAllRooms(); });
    cores.chatNodes = std::make_unique<nodes::ChatNodes>(*cores.liveness, cores.chat->core(), log_);
    cores.accountLimits = std::make_unique<nodes::AccountLimits>(
        *cores.liveness, cores.rooms->core(), elapsed_, log_);
    cores.liveness->Register();
    clusterRooms_->Register();
    // A reset or an account switch on one node revokes the account's tickets and tokens on
    // every node. A node that misses the news (away from Redis) reads the generations from the
    // store at its next start.
    cores.backend->OnTokenEpochRaised(
        [bus = bus_.get()](const std::string& playerId, std::int64_t epoch) {
            // The message is the player's id, a newline and the number, such as "p1\n7". The
            // receiver cuts at the first newline, so an id must not contain one.
            bus->Broadcast("auth.epoch", playerId + "\n" + std::to_string(epoch));
        });
    // Takes the news apart again and drops anything malformed without a word: no newline, no
    // digits, a number too large for 64 bits, or characters after it. "p1\n7" raises p1 to 7,
    // while "p1\n7x" is ignored.
    bus_->On("auth.epoch", [backend = cores.backend.get()](std::string_view,
                                                           std::string_view body) {
        const auto cut = body.find('\n');
        if (cut == std::string_view::npos) return;
        std::int64_t epoch = 0;
        const auto digits = body.substr(cut + 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), epoch);
        if (ec != std::errc() || end != digits.data() + digits.size()) return;
        backend->RaiseTokenEpoch(std::string(body.substr(0, cut)), epoch);
    });
    // Registered only on a node of a cluster, so a server on its own has no such page.
    http_->Page("/cluster", [this] {
        return transport::HttpPage{200, "application/json", ClusterJson()};
    });
    // The address is logged in its redacted form because it may carry the Redis password.
    log_->info("cluster: node {} on Redis {}", options.nodeId, options.address.Redacted());
}

void ServerHost::StopCluster() {
    // Only the bus ends here; without a cluster this does nothing. clusterRooms_ stays because
    // pages of http_ read it, and both callers reset http_ before it.
    bus_.reset();  // its thread ends: nothing more comes to the loop from Redis
}

// Takes this node out of the choice for new rooms while its running games continue. It ends no
// room and does not stop the server. Alone, or when already draining, it returns at once.
void ServerHost::BeginDrain() {
    if (!clusterRooms_ || clusterRooms_->Draining()) return;
    log_->info("draining: no new rooms here; {} rooms go on until they end",
               counters_.rooms.load());
    clusterRooms_->SetDraining(true);
    // Posted because the room core belongs to the loop thread, while this method may be called
    // from another.
    Post([this] { cores_->rooms->core().ReportAllRooms(); });
}

std::string ServerHost::ClusterJson() const {
    return clusterRooms_ ? clusterRooms_->ViewJson() : std::string();
}

// A start that failed part way: whatever was opened closes again, in reverse.
void ServerHost::AbandonStart() {
    // The start may have failed before or after the loop began, hence the check. The loop goes
    // first because each pass uses the hosts and cores released below; resetting those that were
    // never made does nothing.
    if (loop_.joinable()) StopLoop();
    StopCluster();
    http_.reset();  // before the cluster's rooms, which its /health and /cluster pages read
    clusterRooms_.reset();
    workers_.reset();
    videoHost_.reset();
    chatHost_.reset();
    roomHosts_.clear();
    // Empty if the failure came before Start moved the cores in; they then go with Start's local
    // variable.
    cores_.reset();
}

void ServerHost::LogServing() const {
    const auto a = Addresses();
    std::string roomList;
    for (const auto& r : a.rooms)
        roomList += (roomList.empty() ? "" : ", ") + r;
    // Tickets, tokens and passwords cross the HTTP port: past this machine they need TLS.
    const std::string& b = config_.bindAddress;
    const bool loopback = b.rfind("127.", 0) == 0 || b == "::1" || b == "localhost";
    if (!http_->Tls() && !loopback)
        log_->warn(
            "HTTP on {} serves plain HTTP beyond this machine: logins and tokens cross it in "
            "clear; "
            "give the server a certificate and key (--tls-cert, --tls-key)",
            b);
    // Prints the ports in use, not those configured, which differ when a port was given as 0. The
    // store goes through DescribeStoreLocation because a connection string is a secret.
    log_->info(
        "serving: {} {} (back-end, database, /health, /metrics), rooms UDP {}, chat UDP {}, video "
        "UDP {}; store {}",
        http_->Tls() ? "HTTPS" : "HTTP", a.http, roomList, a.chat, a.video,
        DescribeStoreLocation(config_.StoreLocation()));
}

// Shuts down from the outside in, so that each stage can still finish what the one before handed
// it: new links, HTTP, workers, queued sends, loop, bus, links, cores and store. It acts once
// after each successful Start, and further calls return.
void ServerHost::Stop() {
    if (!running_) return;
    // /health reports serving as false from here on, while requests in flight are still answered.
    running_ = false;
    log_->info("stopping: no new connections; finishing what is in flight");
    for (auto& h : roomHosts_)
        h->StopAccepting();
    chatHost_->StopAccepting();
    videoHost_->StopAccepting();
    // HTTP first: requests in flight get their answers from the workers, which still run.
    http_->Stop();
    // After HTTP, whose last requests wait for these workers; before the flush, so that what the
    // workers posted to the loop comes ahead of it.
    workers_->Stop();
    // Then the links: what the cores queued goes out, then a goodbye to every link.
    std::mutex m;
    std::condition_variable cv;
    bool flushed = false;
    // The send queues belong to the loop, so the flush is posted to it. The lambda refers to
    // locals of this function, which is sound even after a time-out, because StopLoop joins the
    // loop before they go out of scope.
    Post([&] {
        FlushSends();
        std::lock_guard lock(m);
        flushed = true;
        cv.notify_one();
    });
    {
        std::unique_lock lock(m);
        // Waits five seconds at most for the flush; a loop held up longer is left to StopLoop,
        // which waits without a limit.
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return flushed; });
    }
    StopLoop();
    StopCluster();
    for (auto& h : roomHosts_)
        h->CloseAll(1000);
    chatHost_->CloseAll(500);
    videoHost_->CloseAll(500);
    roomHosts_.clear();
    chatHost_.reset();
    videoHost_.reset();
    // Before the workers and the cores, to which its routes hold pointers and references.
    http_.reset();
    workers_.reset();
    // The cores wait for their writes; the store then commits the rest and closes.
    cores_.reset();
    clusterRooms_.reset();
    log_->info("stopped; the store is closed");
}

// Reports the ports as bound. Hosts not yet made or already gone are left out, so it can be called
// at any stage of the start.
protocol::ServerPorts ServerHost::Ports() const {
    protocol::ServerPorts p;
    if (http_) p.http = http_->Port();
    for (const auto& h : roomHosts_)
        p.rooms.push_back(h->Port());
    if (chatHost_) p.chat = chatHost_->Port();
    if (videoHost_) p.video = videoHost_->Port();
    return p;
}

// A server bound to every interface is named at loopback, where this machine reaches it.
std::string ServerHost::NamedHost() const {
    return config_.bindAddress == "0.0.0.0" ? "127.0.0.1" : config_.bindAddress;
}

// The first room port answers for all, since every host was given the same secret key. Empty while
// there are no room ports.
std::string ServerHost::LinkKeyHex() const {
    return roomHosts_.empty() ? std::string()
                              : protocol::LinkKeyHex(roomHosts_[0]->LinkPublicKey());
}

ServerAddresses ServerHost::Addresses() const {
    return protocol::AddressesAt(NamedHost(), Ports(), LinkKeyHex());
}

// The body of the loop thread: take the posted work, run it, make one pass over the network,
// repeat.
void ServerHost::RunLoop() {
    ::pthread_setname_np(::pthread_self(), "cores-loop");
    for (;;) {
        std::vector<std::function<void()>> tasks;
        bool stop = false;
        {
            std::unique_lock lock(loopMutex_);
            // Waits 5 ms at most, so time-outs and rates are served even when nothing arrives. The
            // predicate covers wake-ups that came while the loop was busy.
            loopWake_.wait_for(lock, std::chrono::milliseconds(5),
                               [&] { return wake_ || stopLoop_ || !tasks_.empty(); });
            wake_ = false;
            // The swap empties the queue in one step, and the tasks then run without the lock. A
            // task may therefore post another, which runs in the next round.
            tasks.swap(tasks_);
            stop = stopLoop_;
        }
        for (auto& t : tasks)
            t();
        // After the tasks, so messages they queued leave with this pass's flush.
        Pass();
        // The stop flag was read together with the tasks, so one full pass follows it. Work posted
        // during that pass is still run below before the thread ends.
        if (stop) {
            std::lock_guard lock(loopMutex_);
            for (auto& t : tasks_)
                t();
            tasks_.clear();
            return;
        }
    }
}

// One round of the relay: network input first, then timed work, then everything queued goes out
// together. Flushing once at the end is what lets messages to the same port share a batch.
void ServerHost::Pass() {
    // Durations only (session time-outs, rates, summaries): a step of the wall clock drops nobody.
    const std::int64_t now = elapsed_();
    ServeRooms(now);
    ServeChat(now);
    ServeVideo();
    cores_->rooms->Tick(now);
    if (cores_->chatNodes) cores_->chatNodes->Tick(now);
    FlushSends();
    // Published for other threads: the HTTP pages and the lease read these copies instead of
    // asking the cores while the loop changes them.
    counters_.roomSessions = cores_->rooms->core().SessionCount();
    counters_.rooms = cores_->rooms->core().RoomCount();
    counters_.chatUsers = cores_->chat->core().ConnectedUsers();
    // Closes a window after at least a second and divides by its true length: 1500 messages in
    // 1250 ms give 1200 a second. In the first pass the start is 0, so it only records where
    // counting begins.
    if (now - rateWindowStartMs_ >= 1000) {
        const std::uint64_t count = counters_.roomMessagesIn.load();
        if (rateWindowStartMs_ != 0)
            counters_.roomEventsPerSecond = static_cast<double>(count - rateWindowStartCount_) *
                                            1000.0 / static_cast<double>(now - rateWindowStartMs_);
        rateWindowStartMs_ = now;
        rateWindowStartCount_ = count;
    }
    // A summary once a minute. The first pass only sets the time of the next one, which keeps a
    // line of zeros out of the log at the start.
    if (now >= nextSummaryMs_) {
        if (nextSummaryMs_ != 0)
            log_->info("{} room sessions, {} rooms, {} chat users, {:.0f} room messages/s",
                       counters_.roomSessions.load(), counters_.rooms.load(),
                       counters_.chatUsers.load(), counters_.roomEventsPerSecond.load());
        nextSummaryMs_ = now + 60000;
    }
}

void ServerHost::ServeRooms(std::int64_t now) {
    for (std::size_t h = 0; h < roomHosts_.size(); ++h) {
        // One buffer is reused for all ports and services to spare allocations, so each drain must
        // be handled completely before the next begins.
        events_.clear();
        roomHosts_[h]->Drain(events_);
        for (auto& e : events_) {
            const SessionId id = RoomSessionOf(h, e.link);
            switch (e.kind) {
                case transport::UdpHost::Event::Kind::Opened:
                    ++counters_.linksOpened;
                    log_->debug("rooms: link {} from {}", id, e.from);
                    // Holds the sessions that have not yet authenticated. Both ways a link can end
                    // remove it again, so the set does not outgrow the open links.
                    untrustedRooms_.insert(id);
                    cores_->rooms->Open(id, now, e.from);
                    break;
                case transport::UdpHost::Event::Kind::Message:
                    ++counters_.roomMessagesIn;
                    // The core gets the message before the check below, because this may be the
                    // very message that authenticates the session. The set is looked up first, so
                    // links already trusted skip the question to the core.
                    cores_->rooms->Receive(id, e.bytes, now);
                    // Authenticated: the link leaves the caps on links that have not.
                    if (untrustedRooms_.count(id) && cores_->rooms->core().Authenticated(id)) {
                        untrustedRooms_.erase(id);
                        roomHosts_[h]->Trust(e.link);
                    }
                    break;
                case transport::UdpHost::Event::Kind::Lost:
                    // Only links that fell silent are counted as lost; for the room core a lost
                    // link and a closed one end the same way.
                    ++counters_.linksLost;
                    log_->debug("rooms: link {} lost (no answer)", id);
                    untrustedRooms_.erase(id);
                    cores_->rooms->Closed(id, now);
                    break;
                case transport::UdpHost::Event::Kind::Closed:
                    log_->debug("rooms: link {} closed", id);
                    untrustedRooms_.erase(id);
                    cores_->rooms->Closed(id, now);
                    break;
            }
        }
    }
}

void ServerHost::ServeChat(std::int64_t now) {
    events_.clear();
    chatHost_->Drain(events_);
    for (auto& e : events_) {
        switch (e.kind) {
            case transport::UdpHost::Event::Kind::Opened:
                // Only logged: the chat core first hears of a link through its first frame.
                log_->debug("chat: link {} from {}", e.link, e.from);
                break;
            case transport::UdpHost::Event::Kind::Message:
                ++counters_.chatMessagesIn;
                cores_->chat->OnFrame(e.link, e.bytes, now);
                break;
            // Chat makes no difference between a peer that vanished and one that said goodbye.
            case transport::UdpHost::Event::Kind::Lost:
            case transport::UdpHost::Event::Kind::Closed:
                cores_->chat->OnClosed(e.link);
                break;
        }
    }
}

// The UDP host notices a silent peer by itself, so a cut link ends as Lost and its uid goes
// offline.
void ServerHost::ServeVideo() {
    events_.clear();
    videoHost_->Drain(events_);
    for (auto& e : events_) {
        switch (e.kind) {
            case transport::UdpHost::Event::Kind::Opened:
                log_->debug("video: link {} from {}", e.link, e.from);
                break;
            case transport::UdpHost::Event::Kind::Message:
                // The way a message travelled decides its path: what came unreliably is media,
                // what came reliably is a signalling frame.
                if (e.unreliable)
                    cores_->video->OnMedia(e.link, e.bytes);
                else
                    cores_->video->OnFrame(e.link, e.bytes);
                break;
            case transport::UdpHost::Event::Kind::Lost:
            case transport::UdpHost::Event::Kind::Closed:
                cores_->video->OnClosed(e.link);
                break;
        }
    }
}

// Empties the queues of all services into their hosts. It runs on the loop thread, which also
// fills them: in each pass, and once more when Stop posts it.
void ServerHost::FlushSends() {
    for (std::size_t h = 0; h < roomHosts_.size(); ++h)
        roomHosts_[h]->SendShared(roomSends_[h]);
    chatHost_->SendBatch(chatSends_);
    videoHost_->SendBatch(videoSends_);
    videoHost_->SendUnreliableBatch(videoMediaSends_);
}

std::string ServerHost::HealthJson() const {
    protocol::ServerHealth h;
    h.serving = running_.load();
    h.host = NamedHost();
    h.ports = Ports();
    // Whole seconds, rounded down: 59999 ms shows as 59.
    h.uptimeSeconds = (elapsed_() - startedMs_) / 1000;
    h.linkKey = LinkKeyHex();
    if (clusterRooms_) {
        // Where this node's devices go should it stop answering: the others that take rooms.
        h.node = clusterRooms_->nodeId();
        // Leaves out this node, nodes that are draining and those whose lease names no HTTP port,
        // as a client could not be sent there.
        for (const auto& n : clusterRooms_->Nodes())
            if (n.id != h.node && !n.draining && n.httpPort != 0)
                h.nodes.push_back({n.id, n.host + ":" + std::to_string(n.httpPort)});
    }
    return protocol::FormatHealth(h);
}

// Builds the page in Prometheus' text format from counters and from the hosts' own totals, so a
// request for it does not wait for the loop.
std::string ServerHost::MetricsText() const {
    std::ostringstream out;
    // Writes the three lines of one metric: help, type and value, the last for example
    // "tumbora_rooms 12". The value's type is left open so that whole numbers and fractions both
    // print as they are.
    auto metric = [&](const char* name, const char* type, const char* help, auto value) {
        out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n'
            << name << ' ' << value << '\n';
    };
    metric("tumbora_connected_users", "gauge", "Room service sessions connected now.",
           counters_.roomSessions.load());
    metric("tumbora_chat_connected_users", "gauge", "Chat users connected now.",
           counters_.chatUsers.load());
    metric("tumbora_rooms", "gauge", "Rooms open now.", counters_.rooms.load());
    metric("tumbora_room_events_per_second", "gauge",
           "Room messages received a second, over the last second.",
           counters_.roomEventsPerSecond.load());
    metric("tumbora_room_messages_received_total", "counter", "Room messages received.",
           counters_.roomMessagesIn.load());
    metric("tumbora_room_messages_sent_total", "counter", "Room messages sent.",
           counters_.roomMessagesOut.load());
    metric("tumbora_chat_messages_received_total", "counter", "Chat messages received.",
           counters_.chatMessagesIn.load());
    metric("tumbora_links_opened_total", "counter", "Room links opened.",
           counters_.linksOpened.load());
    metric("tumbora_links_lost_total", "counter", "Room links lost without a goodbye.",
           counters_.linksLost.load());
    // Summed over the room ports, as the names say; chat and video datagrams are not included.
    std::uint64_t datagramsIn = 0, datagramsOut = 0, resends = 0, refused = 0;
    for (const auto& h : roomHosts_) {
        datagramsIn += h->DatagramsIn();
        datagramsOut += h->DatagramsOut();
        resends += h->Resends();
        refused += h->DatagramsRefused();
    }
    metric("tumbora_room_datagrams_refused_total", "counter",
           "Datagrams the room ports refused: not sealed under their link's key, or replayed.",
           refused);
    metric("tumbora_room_datagrams_received_total", "counter",
           "UDP datagrams the room ports received.", datagramsIn);
    metric("tumbora_room_datagrams_sent_total", "counter", "UDP datagrams the room ports sent.",
           datagramsOut);
    metric("tumbora_room_resends_total", "counter", "Pieces the room ports sent again.", resends);
    // The pointer checks here and below give 0 for a part that does not exist, so the metric is
    // still listed.
    metric("tumbora_http_requests_total", "counter", "HTTP requests answered.",
           http_ ? http_->Requests() : 0);
    metric("tumbora_http_errors_total", "counter", "HTTP requests answered with an error.",
           http_ ? http_->Errors() : 0);
    metric("tumbora_worker_calls_waiting", "gauge",
           "Back-end and database calls waiting for a worker.", workers_ ? workers_->Waiting() : 0);
    metric("tumbora_worker_calls_refused_total", "counter",
           "Back-end and database calls answered busy: every worker taken, the queue full.",
           workers_ ? workers_->Refused() : 0);
    metric("tumbora_process_resident_bytes", "gauge", "Resident memory of the server process.",
           ProcessResidentBytes());
    metric("tumbora_process_cpu_seconds_total", "counter", "Processor time of the server process.",
           ProcessCpuSeconds());
    if (cores_ && cores_->ads) out << AdsMetricsText(*cores_->ads);
    // These metrics appear only on a node of a cluster; the block reads both objects, so both must
    // be there.
    if (clusterRooms_ && bus_) {
        const auto& bus = bus_->counters();
        const auto& c = clusterRooms_->counters();
        metric("tumbora_cluster_nodes", "gauge", "Nodes of the cluster holding a lease.",
               clusterRooms_->Nodes().size());
        metric("tumbora_cluster_redis_connected", "gauge",
               "1 while the node's bus is subscribed at Redis.", bus.connected ? 1 : 0);
        metric("tumbora_cluster_draining", "gauge", "1 while this node takes no new rooms.",
               clusterRooms_->Draining() ? 1 : 0);
        metric("tumbora_cluster_messages_sent_total", "counter",
               "Bus messages sent to other nodes.", bus.sent.load());
        metric("tumbora_cluster_messages_received_total", "counter",
               "Bus messages received from other nodes.", bus.received.load());
        metric("tumbora_cluster_messages_dropped_total", "counter",
               "Bus messages dropped while Redis was away.", bus.dropped.load());
        metric("tumbora_cluster_asks_failed_total", "counter",
               "Directory requests Redis did not answer.", bus.failedAsks.load());
        metric("tumbora_cluster_rooms_placed_here_total", "counter",
               "New rooms this node placed on itself.", c.placedHere.load());
        metric("tumbora_cluster_rooms_placed_away_total", "counter",
               "New rooms this node placed on other nodes.", c.placedAway.load());
        metric("tumbora_cluster_seats_here_total", "counter",
               "Seats claimed in this node's rooms for its own sessions.", c.seatsHere.load());
        metric("tumbora_cluster_seats_away_total", "counter",
               "Seats claimed in other nodes' rooms, the client sent there.", c.seatsAway.load());
        metric("tumbora_cluster_seats_refused_full_total", "counter",
               "Seat claims refused: every seat taken or claimed.", c.refusedFull.load());
        metric("tumbora_cluster_nodes_forgotten_total", "counter",
               "Nodes whose lease lapsed and whose rooms this node removed from the directory.",
               c.nodesForgotten.load());
        metric("tumbora_cluster_lobby_updates_heard_total", "counter",
               "Changes of other nodes' rooms heard for this node's lobby.",
               c.lobbyUpdatesHeard.load());
    }
    return out.str();
}

}  // namespace tumbora::server
