#include "platform/transport/EnetHost.hpp"

#include <enet/enet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <stdexcept>
#include <unordered_map>

namespace tumbora::transport {

namespace {

// The value a graceful close carries, so the far end tells it from ENet giving up on a peer.
constexpr enet_uint32 kGoodbye = 0x7B0DB1E5;

// ENet's global set-up, once per process for as long as any host lives.
std::mutex gInitMutex;
int gInitCount = 0;

void AcquireEnet() {
    std::lock_guard lock(gInitMutex);
    if (gInitCount == 0 && enet_initialize() != 0) throw std::runtime_error("ENet could not start");
    ++gInitCount;
}

void ReleaseEnet() {
    std::lock_guard lock(gInitMutex);
    if (--gInitCount == 0) enet_deinitialize();
}

bool Resolve(const std::string& host, std::uint16_t port, ENetAddress& out) {
    out.port = port;
    if (host.empty()) return false;
    return enet_address_set_host_ip(&out, host.c_str()) == 0 || enet_address_set_host(&out, host.c_str()) == 0;
}

// ENet's packet throttle reads longer round trips as congestion and narrows the peer's window
// to match. Our messages are small and few per link, so a longer round trip means a busy host,
// and a narrow window only backs the queue up behind it (ENet walks the whole queue on every
// send pass): keep the full window.
void KeepFullWindow(ENetPeer* peer) {
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}

std::string AddressText(const ENetAddress& a) {
    char ip[64] = {};
    enet_address_get_host_ip(&a, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(a.port);
}

}  // namespace

struct EnetHost::Impl {
    ENetHost* host = nullptr;
    std::unordered_map<LinkId, ENetPeer*> peers;  // live links, network thread only
    std::vector<Command> running;
    std::vector<Event> ready;

    static LinkId IdOf(const ENetPeer* peer) {
        return static_cast<LinkId>(reinterpret_cast<std::uintptr_t>(peer->data));
    }
    static void SetId(ENetPeer* peer, LinkId id) {
        peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
    }
};

EnetHost::EnetHost(EnetHostOptions options, std::function<void()> onEvents)
    : options_(std::move(options)), onEvents_(std::move(onEvents)), impl_(std::make_unique<Impl>()) {
    AcquireEnet();
    ENetAddress bind{};
    const bool listening = !options_.bindAddress.empty();
    if (listening && !Resolve(options_.bindAddress, options_.port, bind)) {
        ReleaseEnet();
        throw std::runtime_error("cannot resolve bind address '" + options_.bindAddress + "'");
    }
    const std::size_t peers = std::min<std::size_t>(std::max<std::size_t>(options_.maxPeers, 1), ENET_PROTOCOL_MAXIMUM_PEER_ID);
    impl_->host = enet_host_create(listening ? &bind : nullptr, peers, 1, 0, 0);
    if (!impl_->host) {
        ReleaseEnet();
        throw std::runtime_error(listening ? "cannot bind UDP " + options_.bindAddress + ":" + std::to_string(options_.port)
                                           : std::string("cannot open a UDP socket"));
    }
    if (options_.socketBufferBytes > 0) {
        enet_socket_set_option(impl_->host->socket, ENET_SOCKOPT_RCVBUF, options_.socketBufferBytes);
        enet_socket_set_option(impl_->host->socket, ENET_SOCKOPT_SNDBUF, options_.socketBufferBytes);
    }
    impl_->host->maximumPacketSize = options_.maxPacketBytes;
    impl_->host->maximumWaitingData = options_.maxWaitingBytes;
    if (listening) {
        ENetAddress actual{};
        enet_socket_get_address(impl_->host->socket, &actual);
        port_ = actual.port;
    }
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

EnetHost::~EnetHost() {
    Halt();
    enet_host_destroy(impl_->host);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    ReleaseEnet();
}

void EnetHost::Halt() {
    stop_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
}

void EnetHost::Wake() {
    if (!woken_.exchange(true)) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
}

EnetHost::LinkId EnetHost::Connect(std::string_view address) {
    std::string host;
    std::uint16_t port = 0;
    if (!ParseHostPort(address, host, port)) return 0;
    const LinkId id = nextLink_++;
    {
        std::lock_guard lock(commandsMutex_);
        commands_.push_back({Command::Kind::Connect, id, std::string(address), {}});
    }
    Wake();
    return id;
}

void EnetHost::Send(LinkId link, std::string_view bytes) {
    {
        std::lock_guard lock(commandsMutex_);
        commands_.push_back({Command::Kind::Send, link, std::string(bytes), {}});
    }
    Wake();
}

void EnetHost::SendBatch(std::vector<std::pair<LinkId, std::string>>& messages) {
    if (messages.empty()) return;
    {
        std::lock_guard lock(commandsMutex_);
        for (auto& [link, bytes] : messages) commands_.push_back({Command::Kind::Send, link, std::move(bytes), {}});
    }
    messages.clear();
    Wake();
}

void EnetHost::SendShared(std::vector<SharedMessage>& messages) {
    if (messages.empty()) return;
    {
        std::lock_guard lock(commandsMutex_);
        for (auto& m : messages) {
            if (m.links.empty()) continue;
            Command c{Command::Kind::Send, m.links.front(), std::move(m.bytes), std::move(m.links)};
            c.more.erase(c.more.begin());
            commands_.push_back(std::move(c));
        }
    }
    messages.clear();
    Wake();
}

void EnetHost::Close(LinkId link) {
    {
        std::lock_guard lock(commandsMutex_);
        commands_.push_back({Command::Kind::Close, link, {}, {}});
    }
    Wake();
}

void EnetHost::CloseAll(int timeoutMs) {
    accepting_ = false;
    closingAll_ = true;
    Wake();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (openLinks_.load() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void EnetHost::Drain(std::vector<Event>& out) {
    std::lock_guard lock(eventsMutex_);
    if (out.empty()) {
        out.swap(events_);
    } else {
        for (auto& e : events_) out.push_back(std::move(e));
        events_.clear();
    }
}

void EnetHost::Run() {
    Impl& m = *impl_;
    auto closePeer = [&](ENetPeer* peer) {
        Impl::SetId(peer, 0);
        if (peer->state == ENET_PEER_STATE_CONNECTED) {
            enet_peer_disconnect_later(peer, kGoodbye);
        } else {
            enet_peer_reset(peer);
            --openLinks_;
        }
    };
    auto applyCommands = [&] {
        {
            std::lock_guard lock(commandsMutex_);
            m.running.swap(commands_);
        }
        for (auto& c : m.running) {
            if (c.kind == Command::Kind::Connect) {
                std::string host;
                std::uint16_t port = 0;
                ENetAddress address{};
                ENetPeer* peer = nullptr;
                if (ParseHostPort(c.text, host, port) && Resolve(host, port, address))
                    peer = enet_host_connect(m.host, &address, 1, 0);
                if (!peer) {
                    m.ready.push_back({Event::Kind::Lost, c.link, {}});
                    continue;
                }
                Impl::SetId(peer, c.link);
                enet_peer_timeout(peer, 0, options_.timeoutMinimumMs, options_.timeoutMaximumMs);
                m.peers[c.link] = peer;
                ++openLinks_;
                continue;
            }
            if (c.kind == Command::Kind::Send) {
                // ENet counts the peers holding a packet and frees it after the last.
                ENetPacket* packet = nullptr;
                auto sendTo = [&](LinkId link) {
                    auto peer = m.peers.find(link);
                    // Gone already, or not open yet: the message has nowhere to go.
                    if (peer == m.peers.end() || peer->second->state != ENET_PEER_STATE_CONNECTED) return;
                    if (!packet) packet = enet_packet_create(c.text.data(), c.text.size(), ENET_PACKET_FLAG_RELIABLE);
                    if (packet && enet_peer_send(peer->second, 0, packet) == 0) ++packetsOut_;
                };
                sendTo(c.link);
                for (LinkId link : c.more) sendTo(link);
                if (packet && packet->referenceCount == 0) enet_packet_destroy(packet);
                continue;
            }
            auto it = m.peers.find(c.link);
            if (it == m.peers.end()) continue;  // gone already
            closePeer(it->second);
            m.peers.erase(it);
        }
        m.running.clear();
        if (closingAll_.exchange(false)) {
            for (auto& [id, peer] : m.peers) closePeer(peer);
            m.peers.clear();
        }
    };
    auto handle = [&](ENetEvent& e) {
        switch (e.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                LinkId id = Impl::IdOf(e.peer);
                if (id == 0) {  // someone connecting in
                    if (!accepting_) {
                        enet_peer_disconnect_now(e.peer, kGoodbye);
                        return;
                    }
                    id = nextLink_++;
                    Impl::SetId(e.peer, id);
                    enet_peer_timeout(e.peer, 0, options_.timeoutMinimumMs, options_.timeoutMaximumMs);
                    m.peers[id] = e.peer;
                    ++openLinks_;
                }
                KeepFullWindow(e.peer);
                m.ready.push_back({Event::Kind::Opened, id, AddressText(e.peer->address)});
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                const LinkId id = Impl::IdOf(e.peer);
                ++packetsIn_;
                if (id != 0)
                    m.ready.push_back({Event::Kind::Message, id,
                                       std::string(reinterpret_cast<const char*>(e.packet->data), e.packet->dataLength)});
                enet_packet_destroy(e.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                const LinkId id = Impl::IdOf(e.peer);
                // A link closed from this side ends here too, its id already cleared.
                if (id != 0) {
                    m.peers.erase(id);
                    m.ready.push_back({e.data == kGoodbye ? Event::Kind::Closed : Event::Kind::Lost, id, {}});
                    Impl::SetId(e.peer, 0);
                }
                --openLinks_;
                break;
            }
            case ENET_EVENT_TYPE_NONE: break;
        }
    };
    // ENet receives at most this many datagrams in one service call.
    constexpr enet_uint32 kReceiveBatch = 256;
    const auto minPass = std::chrono::microseconds(options_.minPassIntervalUs);
    ENetEvent event;
    while (!stop_) {
        ++passes_;
        pollfd fds[2] = {{m.host->socket, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        ::poll(fds, 2, options_.pollIntervalMs);
        const auto passStart = std::chrono::steady_clock::now();
        if (fds[1].revents & POLLIN) {
            std::uint64_t n;
            [[maybe_unused]] auto r = ::read(wakeFd_, &n, sizeof n);
        }
        woken_ = false;
        applyCommands();
        // Every service call that finds nothing dispatched walks all peers twice (sending what
        // is queued and the acknowledgements, around one batch of receives), so take what it
        // dispatched with check_events, which walks nothing. Call it again only when it may
        // have left datagrams unread: a full batch, or an early return for a link event.
        // Bounded, so a flood of datagrams cannot keep the queued sends waiting.
        for (int i = 0; i < 64; ++i) {
            const enet_uint32 receivedBefore = m.host->totalReceivedPackets;
            if (enet_host_service(m.host, &event, 0) <= 0) break;
            const bool dispatched = event.type == ENET_EVENT_TYPE_RECEIVE;
            handle(event);
            while (enet_host_check_events(m.host, &event) > 0) handle(event);
            if (dispatched && m.host->totalReceivedPackets - receivedBefore < kReceiveBatch) break;
        }
        if (!m.ready.empty()) {
            {
                std::lock_guard lock(eventsMutex_);
                if (events_.empty()) {
                    events_.swap(m.ready);
                } else {
                    for (auto& e : m.ready) events_.push_back(std::move(e));
                }
            }
            m.ready.clear();
            if (onEvents_) onEvents_();
        }
        // A busy host gathers a pass's worth of datagrams instead of walking its peers for
        // every few: the walks, not the messages, would take the core.
        if (minPass.count() > 0) std::this_thread::sleep_until(passStart + minPass);
    }
}

}  // namespace tumbora::transport
