#include "LoadRun.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "platform/protocol/BackendJson.hpp"
#include "platform/protocol/RoomCodec.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "platform/protocol/ServerHealth.hpp"
#include "platform/transport/HttpChannel.hpp"
#include "platform/transport/UdpHost.hpp"
#include "server/auth/SignedTokens.hpp"
#include "tools/ServerProcess.hpp"

namespace tumbora::load {

using server::kMinSecretBytes;
using server::RealtimeTokens;
using tools::ProcessCpuSecondsOf;
using tools::ServerProcess;
using tools::SiblingProgram;
using transport::HttpGet;

namespace {

namespace pb = protocol::room;
using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Latencies in 10 µs steps up to 100 ms, then 1 ms steps up to 60 s; the maximum is exact.
class Histogram {
  public:
    static constexpr std::int64_t kFineNs = 10'000, kFineEndNs = 100'000'000;
    static constexpr std::int64_t kCoarseNs = 1'000'000, kEndNs = 60'000'000'000;
    static constexpr std::size_t kFine = kFineEndNs / kFineNs;
    static constexpr std::size_t kBuckets = kFine + (kEndNs - kFineEndNs) / kCoarseNs;
    Histogram() : counts_(kBuckets + 1, 0) {}
    void Add(std::int64_t ns) {
        ns = std::max<std::int64_t>(ns, 0);
        ++counts_[Index(ns)];
        max_ = std::max(max_, ns);
        ++total_;
    }
    void Merge(const Histogram& o) {
        for (std::size_t i = 0; i <= kBuckets; ++i)
            counts_[i] += o.counts_[i];
        max_ = std::max(max_, o.max_);
        total_ += o.total_;
    }
    // The upper edge of the bucket holding the q-th latency, never above the maximum seen.
    double QuantileMs(double q) const {
        if (total_ == 0) return 0;
        const auto want = static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(total_)));
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i <= kBuckets; ++i) {
            seen += counts_[i];
            if (seen >= want) return static_cast<double>(std::min(UpperEdge(i), max_)) / 1e6;
        }
        return MaxMs();
    }
    double MaxMs() const { return static_cast<double>(max_) / 1e6; }

  private:
    static std::size_t Index(std::int64_t ns) {
        if (ns < kFineEndNs) return static_cast<std::size_t>(ns / kFineNs);
        return std::min(kBuckets, kFine + static_cast<std::size_t>((ns - kFineEndNs) / kCoarseNs));
    }
    static std::int64_t UpperEdge(std::size_t i) {
        if (i < kFine) return static_cast<std::int64_t>(i + 1) * kFineNs;
        if (i >= kBuckets) return std::numeric_limits<std::int64_t>::max();
        return kFineEndNs + static_cast<std::int64_t>(i - kFine + 1) * kCoarseNs;
    }

    std::vector<std::uint64_t> counts_;
    std::int64_t max_ = 0;
    std::uint64_t total_ = 0;
};

// What every driver thread reads: the measured window, once the main thread has set it.
struct Phase {
    std::atomic<std::int64_t> startNs{0};  // 0: not yet
    std::atomic<std::int64_t> endNs{0};
    std::atomic<bool> stop{false};
};

struct SimClient {
    enum class State { Connecting, Authenticating, Joining, Creating, InRoom, Gone };
    transport::UdpHost::LinkId link = 0;
    int index = 0;
    State state = State::Connecting;
    std::int64_t nextSendNs = 0;
    bool lostInWindow = false;
    // Sent to another node of a cluster: the request to send again there, with its ticket.
    std::string ticket;
    bool createThere = false;
    std::int64_t retryNs = 0;  // a join to try again: the room was being made
};

// One client host and the clients on it, driven by one thread.
class Driver {
  public:
    Driver(const LoadOptions& o, const RealtimeTokens& tokens, std::string address,
           const std::string& linkKey, int first, int count, Phase& phase)
        : options_(o), tokens_(tokens), address_(std::move(address)), phase_(phase) {
        transport::UdpHostOptions h;
        // Twice as many: a client sent to another node opens its new link while the old closes.
        h.maxPeers = 2 * static_cast<std::size_t>(count) + 8;
        h.maxPacketBytes = protocol::RoomLimits::kMaxServerFrameBytes;
        // Its socket holds a second of its devices' traffic: a thread of this machine's that
        // is held up a moment (by the nodes beside it, or the machine's other work) would
        // otherwise lose what arrived meanwhile, and the resends would hold up everything after.
        h.socketBufferBytes = 32 << 20;
        h.forceSocketBuffer = true;
        // One thread stands for thousands of devices: it runs a pass at most every 0.5 ms, so
        // the server's datagrams do not each wake it (on loopback the sender pays for that).
        h.minPassIntervalUs = 500;
        if (auto key = protocol::LinkKeyBytes(linkKey)) h.serverLinkKey = *key;
        // A member hears every member's events: its acknowledgements wait for its own next event.
        h.ackDelayUs = static_cast<std::uint32_t>(std::min(1e6, 1.5e6 / std::max(o.rate, 1e-3)));
        host_ = std::make_unique<transport::UdpHost>(h);
        for (int i = 0; i < count; ++i) {
            SimClient c;
            c.index = first + i;
            clients_.push_back(c);
        }
    }

    void Start() {
        thread_ = std::thread([this] { Run(); });
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

    std::atomic<int> inRoom{0};
    Histogram latency;
    std::int64_t sent = 0, errors = 0, held = 0;
    std::int64_t refused = 0;  // datagrams that did not open under their link's key
    std::int64_t moves = 0;
    // Read by the main thread while the run drains.
    std::atomic<std::int64_t> deliveries{0};
    std::atomic<std::int64_t> expected{
        0};  // deliveries the sent events should make, one per member

  private:
    std::string RoomName(int index) const {
        return "load-" + std::to_string(index / options_.roomSize);
    }
    int Members(int index) const {
        const int roomStart = index / options_.roomSize * options_.roomSize;
        return std::min(options_.roomSize, options_.clients - roomStart);
    }
    std::string UserId(int index) const { return "load-user-" + std::to_string(index); }

    void Send(SimClient& c, pb::RoomClientFrame& f) {
        f.set_request_id(++requestId_);
        out_.emplace_back(c.link, protocol::EncodeRoomFrame(f));
    }
    void Join(SimClient& c) {
        pb::RoomClientFrame f;
        f.mutable_join_room()->set_name(RoomName(c.index));
        f.mutable_join_room()->set_ticket(c.ticket);
        c.state = SimClient::State::Joining;
        Send(c, f);
    }
    void Create(SimClient& c) {
        pb::RoomClientFrame f;
        auto* cr = f.mutable_create_room();
        cr->set_name(RoomName(c.index));
        cr->set_ticket(c.ticket);
        cr->mutable_options()->set_max_players(options_.roomSize);
        cr->mutable_options()->set_player_ttl_ms(0);
        cr->mutable_options()->set_empty_room_ttl_ms(0);
        c.state = SimClient::State::Creating;
        Send(c, f);
    }
    bool InWindow(std::int64_t ns) const {
        const auto s = phase_.startNs.load();
        return s != 0 && ns >= s && ns < phase_.endNs.load();
    }
    void Fault(SimClient& c) {
        ++errors;
        if (c.state == SimClient::State::InRoom) --inRoom;
        c.state = SimClient::State::Gone;
        if (InWindow(NowNs())) c.lostInWindow = true;
    }

    void OnFrame(SimClient& c, const std::string& bytes) {
        auto frame = protocol::DecodeRoomServerFrame(bytes);
        if (!frame) return Fault(c);
        if (frame->has_event()) {
            const auto stamp = protocol::ParseLoadStamp(frame->event().text_content());
            if (stamp && InWindow(stamp->sentNs)) {
                ++deliveries;
                latency.Add(NowNs() - stamp->sentNs);
            }
        } else if (frame->has_connected()) {
            if (c.createThere) return Create(c);
            Join(c);
        } else if (frame->has_room_moved()) {
            // The room is on another node: the link moves there, as the game's client does.
            ++moves;
            c.ticket = frame->room_moved().ticket();
            c.createThere = c.state == SimClient::State::Creating;
            byLink_.erase(c.link);
            host_->Close(c.link);
            c.link = host_->Connect(frame->room_moved().address());
            byLink_[c.link] = static_cast<std::size_t>(&c - clients_.data());
            c.state = SimClient::State::Connecting;
        } else if (frame->has_joined_room()) {
            c.state = SimClient::State::InRoom;
            ++inRoom;
        } else if (frame->has_result() && frame->result().error() != pb::ROOM_OK) {
            const auto e = frame->result().error();
            // The first of a room creates it; the others join once it is there.
            if (c.state == SimClient::State::Joining && e == pb::ROOM_GAME_DOES_NOT_EXIST)
                return Create(c);
            if (c.state == SimClient::State::Creating && e == pb::ROOM_GAME_ID_ALREADY_EXISTS)
                return Join(c);
            // In a cluster the room's name is reserved before it is made: a join meanwhile
            // finds it closed, and tries again shortly.
            if (c.state == SimClient::State::Joining && e == pb::ROOM_GAME_CLOSED &&
                c.ticket.empty()) {
                c.retryNs =
                    NowNs() + 100'000'000;  // each try spends one of the account's name tries
                return;
            }
            if (std::getenv("TUMBORA_LOAD_DEBUG"))
                std::fprintf(stderr, "client %d: %s (%s)\n", c.index,
                             std::string(protocol::RoomErrorName(e)).c_str(),
                             frame->result().message().c_str());
            ++errors;
        } else if (frame->has_disconnected()) {
            Fault(c);
        }
    }

    void Run() {
        auto& byLink = byLink_;
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            clients_[i].link = host_->Connect(address_);
            byLink[clients_[i].link] = i;
        }
        std::int64_t nextRetryScanNs = 0;
        std::vector<transport::UdpHost::Event> events;
        // The order of the sends in a period. Apart: each room's members a fraction of the
        // period from each other (member 0 of every room, then member 1, ...), so the server
        // cannot put one member's events of a pass together; together: a room's members one
        // after another, within a pass of each other.
        std::vector<std::size_t> sendOrder(clients_.size());
        for (std::size_t i = 0; i < sendOrder.size(); ++i)
            sendOrder[i] = i;
        if (options_.phases == LoadPhases::Apart) {
            const int size = std::max(options_.roomSize, 1);
            std::stable_sort(sendOrder.begin(), sendOrder.end(), [&](std::size_t a, std::size_t b) {
                return clients_[a].index % size < clients_[b].index % size;
            });
        }
        std::size_t next = 0;  // round robin of the sends: every client has the same period
        const auto periodNs = static_cast<std::int64_t>(1e9 / std::max(options_.rate, 1e-3));
        bool scheduled = false;
        while (!phase_.stop.load()) {
            events.clear();
            host_->Drain(events);
            for (auto& e : events) {
                auto it = byLink.find(e.link);
                if (it == byLink.end()) continue;
                SimClient& c = clients_[it->second];
                switch (e.kind) {
                    case transport::UdpHost::Event::Kind::Opened: {
                        pb::RoomClientFrame f;
                        auto* a = f.mutable_authenticate();
                        a->set_user_id(UserId(c.index));
                        a->set_token(tokens_.Issue(UserId(c.index)));
                        a->set_nick_name(UserId(c.index));
                        c.state = SimClient::State::Authenticating;
                        Send(c, f);
                        break;
                    }
                    case transport::UdpHost::Event::Kind::Message:
                        OnFrame(c, e.bytes);
                        break;
                    case transport::UdpHost::Event::Kind::Closed:
                    case transport::UdpHost::Event::Kind::Lost:
                        Fault(c);
                        break;
                }
            }
            const std::int64_t now = NowNs();
            if (now >= nextRetryScanNs) {
                nextRetryScanNs = now + 10'000'000;
                for (auto& c : clients_)
                    if (c.retryNs != 0 && c.retryNs <= now) {
                        c.retryNs = 0;
                        Join(c);
                    }
            }
            const std::int64_t start = phase_.startNs.load();
            if (start != 0 && !scheduled) {
                // Spread the clients' first sends over one period, in the order of the sends.
                for (std::size_t p = 0; p < sendOrder.size(); ++p)
                    clients_[sendOrder[p]].nextSendNs =
                        start + periodNs * static_cast<std::int64_t>(p) /
                                    static_cast<std::int64_t>(clients_.size());
                scheduled = true;
            }
            if (scheduled && now < phase_.endNs.load()) {
                for (std::size_t n = 0;
                     n < clients_.size() && clients_[sendOrder[next]].nextSendNs <= now; ++n) {
                    SimClient& c = clients_[sendOrder[next]];
                    c.nextSendNs += periodNs;
                    // The stamp decides at every receiver whether a delivery counts, so it
                    // decides here whether the event is expected: one stamped just past the
                    // end was expected but never counted.
                    const std::int64_t stamp = NowNs();
                    if (c.state == SimClient::State::InRoom && InWindow(stamp)) {
                        pb::RoomClientFrame f;
                        f.mutable_raise_event()->set_code(
                            protocol::Code(protocol::EnumPhoton::NextPlayerTurn));
                        f.mutable_raise_event()->set_receivers(pb::RECEIVERS_ALL);
                        f.mutable_raise_event()->set_text_content(
                            protocol::Format(protocol::LoadStamp{stamp}));
                        Send(c, f);
                        ++sent;
                        expected += Members(c.index);
                    }
                    next = (next + 1) % clients_.size();
                }
            }
            host_->SendBatch(out_);
            if (events.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        for (auto& c : clients_) {
            if (c.state == SimClient::State::InRoom && !c.lostInWindow) ++held;
            host_->Close(c.link);
        }
        refused = static_cast<std::int64_t>(host_->DatagramsRefused());
        host_->CloseAll(2000);
    }

    const LoadOptions& options_;
    const RealtimeTokens& tokens_;
    std::string address_;
    Phase& phase_;
    std::unique_ptr<transport::UdpHost> host_;
    std::vector<SimClient> clients_;
    std::unordered_map<transport::UdpHost::LinkId, std::size_t> byLink_;
    std::vector<std::pair<transport::UdpHost::LinkId, std::string>> out_;
    std::uint32_t requestId_ = 0;
    std::thread thread_;
};

// Password logins at a set rate over a few kept-alive HTTP connections (one channel each, a
// request at a time on each), to accounts it registers first.
class LoginFlood {
  public:
    static constexpr int kChannels = 8;

    LoginFlood(const std::string& http, double perSecond) : perSecond_(perSecond) {
        for (int i = 0; i < kChannels; ++i) {
            transport::HttpChannelOptions o;
            o.readTimeoutSeconds = 30;
            channels_.push_back(std::make_unique<transport::HttpRequestChannel>(http, o));
        }
    }
    ~LoginFlood() { Join(); }

    // Registers one account a channel; false when the server refused.
    bool Register() {
        for (int i = 0; i < kChannels; ++i) {
            protocol::RegisterUserRequest r{"", Email(i), kPassword, ""};
            std::promise<transport::Response> answer;
            channels_[static_cast<std::size_t>(i)]->Send(
                {"POST", "/Client/RegisterUser", protocol::EncodeBackendRequest(r), {}},
                [&](transport::Response a) { answer.set_value(std::move(a)); });
            const auto a = answer.get_future().get();
            if (a.status != 200) return false;
        }
        return true;
    }

    // Sends logins evenly over the window [startNs, endNs).
    void Start(std::int64_t startNs, std::int64_t endNs) {
        thread_ = std::thread([this, startNs, endNs] {
            const auto periodNs = static_cast<std::int64_t>(1e9 / perSecond_);
            std::int64_t next = startNs;
            for (std::int64_t n = 0; next < endNs; ++n, next = startNs + n * periodNs) {
                std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(next)));
                const int i = static_cast<int>(n % kChannels);
                protocol::LoginWithEmailAddressRequest r{"", Email(i), kPassword};
                const std::int64_t sentNs = NowNs();
                ++sent;
                channels_[static_cast<std::size_t>(i)]->Send(
                    {"POST",
                     "/Client/LoginWithEmailAddress",
                     protocol::EncodeBackendRequest(r),
                     {}},
                    [this, sentNs](transport::Response a) { Answered(a, sentNs); });
            }
        });
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    // Waits for every login sent to be answered, at most `seconds`.
    void Drain(double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (ok + busy + failed < sent && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void Report(LoadReport& report) {
        std::lock_guard lock(mutex_);
        report.loginsSent = sent;
        report.loginsOk = ok;
        report.loginsBusy = busy;
        report.loginsFailed = sent - ok - busy;
        report.loginP50Ms = latency_.QuantileMs(0.50);
        report.loginP99Ms = latency_.QuantileMs(0.99);
    }

    std::atomic<std::int64_t> sent{0}, ok{0}, busy{0}, failed{0};

  private:
    static constexpr const char* kPassword = "load-flood-password";
    static std::string Email(int i) { return "flood-" + std::to_string(i) + "@load.test"; }
    void Answered(const transport::Response& a, std::int64_t sentNs) {
        if (a.status == 200) {
            std::lock_guard lock(mutex_);
            latency_.Add(NowNs() - sentNs);
            ++ok;
        } else if (a.status == 503) {
            ++busy;
        } else {
            ++failed;
        }
    }

    double perSecond_;
    std::vector<std::unique_ptr<transport::HttpRequestChannel>> channels_;
    std::mutex mutex_;
    Histogram latency_;
    std::thread thread_;
};

// One figure of the server's /metrics; -1 when it cannot be had.
double ServerMetric(const std::string& http, const std::string& name) {
    const auto r = HttpGet(http, "/metrics");
    if (r.status != 200) return -1;
    const std::string key = "\n" + name + " ";
    const auto at = r.body.find(key);
    if (at == std::string::npos) return -1;
    return std::strtod(r.body.c_str() + at + key.size(), nullptr);
}

std::string ReadSecret(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string secret;
    std::getline(in, secret);
    if (secret.size() < kMinSecretBytes)
        throw std::runtime_error("no usable token secret in " + file.string());
    return secret;
}

// The server a run measures: the one given, or our own child on free loopback ports.
struct LoadServer {
    std::unique_ptr<ServerProcess> child;
    std::filesystem::path tempDir;  // the child's data
    std::string secret;
    protocol::ServerAddresses addresses;           // the first node's
    std::vector<protocol::ServerAddresses> nodes;  // every node's (one alone)
};

std::vector<std::string> SplitServers(const std::string& list) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= list.size()) {
        const auto comma = std::min(list.find(',', at), list.size());
        if (comma > at) out.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

// How the clients are spread over the client hosts (one thread each).
struct ClientSpread {
    int clients = 0, hosts = 0;
    explicit ClientSpread(const LoadOptions& o) : clients(o.clients) {
        const int wanted = o.clientHosts > 0 ? o.clientHosts : (o.clients + 2499) / 2500;
        hosts = std::max(1, std::min(wanted, o.clients));
    }
    int On(int host) const { return clients / hosts + (host < clients % hosts ? 1 : 0); }
};

LoadServer StartOwnServer(const LoadOptions& o, const ClientSpread& spread) {
    LoadServer s;
    s.tempDir =
        std::filesystem::temp_directory_path() / ("tumbora-load-" + std::to_string(::getpid()));
    // Not made here: the server makes its data folder owner-only itself, and refuses one that
    // others may read.
    // Ports of usersPerRoomHost, but no more than the processors the server may use: a
    // second port's network thread on one processor only adds passes and switches.
    int roomHosts = (o.clients + o.usersPerRoomHost - 1) / o.usersPerRoomHost;
    if (!o.serverCpus.empty())
        roomHosts = std::min(roomHosts, static_cast<int>(o.serverCpus.size()));
    // Each port takes the clients of the client hosts sent to it (in turn, as StartDrivers does).
    std::vector<int> perPort(static_cast<std::size_t>(roomHosts), 0);
    for (int h = 0; h < spread.hosts; ++h)
        perPort[static_cast<std::size_t>(h % roomHosts)] += spread.On(h);
    const int usersPerPort =
        std::max(o.usersPerRoomHost, *std::max_element(perPort.begin(), perPort.end()));
    std::vector<std::string> args{
        "--data-dir", s.tempDir.string(), "--http-port", "0", "--room-port", "0", "--chat-port",
        "0", "--video-port", "0", "--room-hosts", std::to_string(roomHosts),
        "--users-per-room-host", std::to_string(usersPerPort), "--max-room-sessions",
        std::to_string(o.clients + 100), "--events-per-second",
        std::to_string(static_cast<int>(o.rate * 2 + 10)), "--log-level", "warn",
        // Every simulated user is on this one address, all connect at once
        // and join their rooms by name: the caps meant for strangers are lifted.
        "--room-name-tries-per-address", "0", "--untrusted-links-per-address", "0",
        "--untrusted-links", "0", "--handshakes-per-second", "0",
        "--handshakes-per-address-per-second", "0",
        // A login flood comes from this one address too.
        "--credential-tries-per-address", "0", "--requests-per-address", "100000"};
    if (o.roomPassIntervalUs >= 0) {
        args.push_back("--room-pass-interval-us");
        args.push_back(std::to_string(o.roomPassIntervalUs));
    }
    s.child = std::make_unique<ServerProcess>(
        o.serverProgram.empty() ? SiblingProgram("tumbora-server") : o.serverProgram,
        std::move(args), o.serverCpus);
    s.child->Start();
    s.addresses = s.child->addresses();
    s.nodes = {s.addresses};
    s.secret = ReadSecret(s.tempDir / "token-secret");
    return s;
}

LoadServer ReachGivenServer(const LoadOptions& o) {
    LoadServer s;
    s.secret = ReadSecret(o.secretFile);
    for (const auto& node : SplitServers(o.server)) {
        const auto answer = HttpGet(node, "/health");
        const auto health =
            answer.status == 200 ? protocol::ParseHealth(answer.body) : std::nullopt;
        if (!health) throw std::runtime_error("no server answers at " + node);
        s.nodes.push_back(
            protocol::AddressesAt(node.substr(0, node.rfind(':')), health->ports, health->linkKey));
    }
    s.addresses = s.nodes.at(0);
    return s;
}

void StopOwnServer(LoadServer& s) {
    if (!s.child) return;
    s.child->Signal(SIGTERM);
    if (s.child->Wait(30) == -1) s.child->Signal(SIGKILL);
    s.child.reset();
    std::error_code ec;
    std::filesystem::remove_all(s.tempDir, ec);
}

std::vector<std::unique_ptr<Driver>> StartDrivers(const LoadOptions& o, const ClientSpread& spread,
                                                  const RealtimeTokens& tokens,
                                                  const LoadServer& servers, Phase& phase) {
    std::vector<std::unique_ptr<Driver>> drivers;
    for (int h = 0, first = 0; h < spread.hosts; ++h) {
        const int count = spread.On(h);
        // Whole rooms stay on one port; nodes, then their ports, are taken in turn.
        const std::size_t nodes = servers.nodes.size();
        const auto& server = servers.nodes[static_cast<std::size_t>(h) % nodes];
        const auto& address =
            server.rooms[(static_cast<std::size_t>(h) / nodes) % server.rooms.size()];
        drivers.push_back(
            std::make_unique<Driver>(o, tokens, address, server.linkKey, first, count, phase));
        first += count;
    }
    for (auto& d : drivers)
        d->Start();
    return drivers;
}

// Waits until every client is in its room or the connect time is over: how many are.
int WaitInRooms(const LoadOptions& o, const std::vector<std::unique_ptr<Driver>>& drivers,
                LoadReport& report) {
    const auto connectStart = Clock::now();
    auto joined = [&] {
        int n = 0;
        for (auto& d : drivers)
            n += d->inRoom.load();
        return n;
    };
    while (joined() < o.clients &&
           Clock::now() - connectStart < std::chrono::duration<double>(o.connectSeconds))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    report.connectSeconds = std::chrono::duration<double>(Clock::now() - connectStart).count();
    return joined();
}

// Opens the measured window 200 ms from now, and takes the server's processor time and room
// datagrams over it.
void MeasureWindow(const LoadOptions& o, const LoadServer& server, Phase& phase, LoadReport& report,
                   LoginFlood* flood) {
    const std::int64_t start = NowNs() + 200'000'000;
    phase.endNs = start + static_cast<std::int64_t>(o.seconds * 1e9);
    phase.startNs = start;
    if (flood) flood->Start(start, phase.endNs.load());
    std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(start)));
    // Our own child is read from /proc, so the reading costs the server nothing; a server given
    // by address (each node of a cluster) tells its own.
    auto cpuOf = [&](const protocol::ServerAddresses& node) {
        return server.child ? ProcessCpuSecondsOf(server.child->pid())
                            : ServerMetric(node.http, "tumbora_process_cpu_seconds_total");
    };
    struct Wire {
        double in = -1, out = -1, resends = -1;
    };
    auto wire = [&] {
        Wire sum{0, 0, 0};
        for (const auto& node : server.nodes) {
            const Wire w{ServerMetric(node.http, "tumbora_room_datagrams_received_total"),
                         ServerMetric(node.http, "tumbora_room_datagrams_sent_total"),
                         ServerMetric(node.http, "tumbora_room_resends_total")};
            if (w.in < 0 || w.out < 0 || w.resends < 0) return Wire{};
            sum.in += w.in;
            sum.out += w.out;
            sum.resends += w.resends;
        }
        return sum;
    };
    const Wire wireStart = wire();
    std::vector<double> cpuStart;
    for (const auto& node : server.nodes)
        cpuStart.push_back(cpuOf(node));
    std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(phase.endNs.load())));
    std::vector<double> cpuEnd;
    for (const auto& node : server.nodes)
        cpuEnd.push_back(cpuOf(node));
    const Wire wireEnd = wire();
    double cores = 0;
    for (std::size_t i = 0; i < cpuStart.size(); ++i) {
        if (cpuStart[i] < 0 || cpuEnd[i] < cpuStart[i]) {
            cores = -1;
            report.nodeCpuCores.clear();
            break;
        }
        report.nodeCpuCores.push_back((cpuEnd[i] - cpuStart[i]) / o.seconds);
        cores += report.nodeCpuCores.back();
    }
    report.serverCpuCores = cores;
    if (wireStart.in >= 0 && wireEnd.in >= wireStart.in && wireStart.resends >= 0 &&
        wireEnd.resends >= 0) {
        report.datagramsInPerSecond = (wireEnd.in - wireStart.in) / o.seconds;
        report.datagramsOutPerSecond = (wireEnd.out - wireStart.out) / o.seconds;
        report.resends = static_cast<std::int64_t>(wireEnd.resends - wireStart.resends);
    }
}

// Lets what is still on its way arrive, for a while, then stops the drivers.
void StopDrivers(const std::vector<std::unique_ptr<Driver>>& drivers, Phase& phase) {
    auto outstanding = [&] {
        std::int64_t n = 0;
        for (auto& d : drivers)
            n += d->expected.load() - d->deliveries.load();
        return n;
    };
    const auto drainEnd = Clock::now() + std::chrono::seconds(5);
    while (outstanding() > 0 && Clock::now() < drainEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    phase.stop = true;
    for (auto& d : drivers)
        d->Join();
}

// The drivers' counts and latencies into the report. Deliveries that never came, or came
// twice, count as errors: each event goes to every member of its room once.
void Tally(const LoadOptions& o, const std::vector<std::unique_ptr<Driver>>& drivers, int inRooms,
           LoadReport& report) {
    Histogram all;
    std::int64_t expected = 0;
    for (auto& d : drivers) {
        all.Merge(d->latency);
        report.eventsSent += d->sent;
        report.deliveries += d->deliveries;
        report.errors += d->errors;
        report.connectedUsers += d->held;
        report.clientDatagramsRefused += d->refused;
        report.moves += d->moves;
        expected += d->expected;
    }
    report.errors += o.clients - inRooms;  // never got into their rooms
    report.deliveriesPerSecond = static_cast<double>(report.deliveries) / o.seconds;
    report.latencyP50Ms = all.QuantileMs(0.50);
    report.latencyP99Ms = all.QuantileMs(0.99);
    report.latencyMaxMs = all.MaxMs();
    report.errors += std::abs(expected - report.deliveries);
}

}  // namespace

std::optional<std::string> CheckLoadOptions(const LoadOptions& o) {
    if (o.clients < 1 || o.clients > 50000) return "--clients must be between 1 and 50000";
    if (o.roomSize < 1 || o.roomSize > 16) return "--room-size must be between 1 and 16";
    if (!(o.rate > 0) || o.rate > 100)
        return "--rate must be above 0 and at most 100 events a second";
    if (!(o.seconds > 0) || o.seconds > 3600) return "--seconds must be above 0 and at most 3600";
    if (!(o.connectSeconds > 0) || o.connectSeconds > 600)
        return "--connect-seconds must be above 0 and at most 600";
    if (o.loginsPerSecond < 0 || o.loginsPerSecond > 1000)
        return "--logins-per-second must be between 0 and 1000";
    if (o.clientHosts < 0 || o.clientHosts > 64) return "--client-hosts must be between 0 and 64";
    if (!o.server.empty() && o.secretFile.empty())
        return "--server needs --secret-file (that server's token secret)";
    if (!o.server.empty() && !o.serverCpus.empty())
        return "--server-cpus is for the server it starts, not with --server";
    for (const auto& node : SplitServers(o.server)) {
        std::string host;
        std::uint16_t port = 0;
        if (!transport::ParseHostPort(node, host, port))
            return "--server must be HOST:PORT (the server's HTTP address), or several with ','";
        if (host != "127.0.0.1" && host != "localhost" && host.rfind("127.", 0) != 0)
            return "--server must be on this machine (loopback)";
    }
    if (!o.server.empty() && SplitServers(o.server).empty())
        return "--server must be HOST:PORT (the server's HTTP address), or several with ','";
    return std::nullopt;
}

LoadReport RunLoad(const LoadOptions& o) {
    if (auto problem = CheckLoadOptions(o)) throw std::runtime_error(*problem);
    const ClientSpread spread(o);
    LoadServer server = o.server.empty() ? StartOwnServer(o, spread) : ReachGivenServer(o);
    const RealtimeTokens tokens(server.secret, 3600 * 1000, server::SystemTimeMs);
    const std::string& http = server.addresses.http;
    // Our own child is read from /proc; a server given by address tells its own.
    auto serverResident = [&] {
        return server.child ? tools::ProcessResidentBytesOf(server.child->pid())
                            : static_cast<std::int64_t>(
                                  ServerMetric(http, "tumbora_process_resident_bytes"));
    };
    const auto rssBefore = serverResident();

    Phase phase;
    auto drivers = StartDrivers(o, spread, tokens, server, phase);
    LoadReport report;
    const int inRooms = WaitInRooms(o, drivers, report);
    const auto rssConnected = serverResident();
    std::unique_ptr<LoginFlood> flood;
    if (o.loginsPerSecond > 0) {
        flood = std::make_unique<LoginFlood>(http, o.loginsPerSecond);
        if (!flood->Register()) {
            StopDrivers(drivers, phase);
            StopOwnServer(server);
            throw std::runtime_error(
                "the server refused the login flood's accounts (a server given by --server "
                "needs --credential-tries-per-address 0)");
        }
    }
    MeasureWindow(o, server, phase, report, flood.get());
    StopDrivers(drivers, phase);
    Tally(o, drivers, inRooms, report);
    if (flood) {
        flood->Join();
        flood->Drain(30);
        flood->Report(report);
        report.errors += report.loginsFailed;
    }
    if (rssBefore > 0 && rssConnected > 0 && inRooms > 0)
        report.serverBytesPerUser = std::max<std::int64_t>(0, (rssConnected - rssBefore) / inRooms);
    drivers.clear();
    StopOwnServer(server);
    return report;
}

std::string LoadReport::Text() const {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(3);
    out << "connected users held:   " << connectedUsers << "\n"
        << "events sent:            " << eventsSent << "\n"
        << "deliveries per second:  " << deliveriesPerSecond << "\n"
        << "relay latency p50:      " << latencyP50Ms << " ms\n"
        << "relay latency p99:      " << latencyP99Ms << " ms\n"
        << "relay latency max:      " << latencyMaxMs << " ms\n"
        << "errors:                 " << errors << "\n"
        << "server CPU cores used:  "
        << (serverCpuCores < 0 ? std::string("unknown") : std::to_string(serverCpuCores))
        << " (CPU s per wall s)\n";
    if (nodeCpuCores.size() > 1)
        for (std::size_t i = 0; i < nodeCpuCores.size(); ++i)
            out << "  node " << i + 1 << " CPU cores:     " << nodeCpuCores[i] << "\n";
    out << "clients moved to a node: " << moves << "\n"
        << "server datagrams in/s:  " << datagramsInPerSecond << "\n"
        << "server datagrams out/s: " << datagramsOutPerSecond << "\n"
        << "server resends:         " << resends << "\n"
        << "server bytes per user:  "
        << (serverBytesPerUser < 0 ? std::string("unknown") : std::to_string(serverBytesPerUser))
        << "\n"
        << "time to connect all:    " << connectSeconds << " s\n"
        << "client datagrams refused: " << clientDatagramsRefused << "\n";
    if (loginsSent > 0)
        out << "logins sent:            " << loginsSent << "\n"
            << "logins answered:        " << loginsOk << " (p50 " << loginP50Ms << " ms, p99 "
            << loginP99Ms << " ms)\n"
            << "logins answered busy:   " << loginsBusy << "\n"
            << "logins failed:          " << loginsFailed << "\n";
    return out.str();
}

std::string LoadReport::Json() const {
    nlohmann::json j;
    j["connected_users"] = connectedUsers;
    j["deliveries_per_second"] = deliveriesPerSecond;
    j["latency_p50_ms"] = latencyP50Ms;
    j["latency_p99_ms"] = latencyP99Ms;
    j["latency_max_ms"] = latencyMaxMs;
    j["errors"] = errors;
    j["server_bytes_per_user"] = serverBytesPerUser;
    j["events_sent"] = eventsSent;
    j["server_cpu_cores"] = serverCpuCores;
    j["node_cpu_cores"] = nodeCpuCores;
    j["moves"] = moves;
    j["connect_seconds"] = connectSeconds;
    j["server_datagrams_in_per_second"] = datagramsInPerSecond;
    j["server_datagrams_out_per_second"] = datagramsOutPerSecond;
    j["server_resends"] = resends;
    j["logins_sent"] = loginsSent;
    j["logins_ok"] = loginsOk;
    j["logins_busy"] = loginsBusy;
    j["logins_failed"] = loginsFailed;
    j["login_p50_ms"] = loginP50Ms;
    j["login_p99_ms"] = loginP99Ms;
    return j.dump();
}

}  // namespace tumbora::load
