/*
 * Models each link as one Pipe with two queues of timed events, shared by its two MemoryLink ends:
 * sending puts an event on the far side's queue, and Poll takes it off once the clock reaches its
 * due time. Connect queues an opening event and parks the pipe under the address; Accept picks it
 * up when due and queues the answer back. The Hub keeps per-host settings and weak references to
 * the pipes, so changed settings also reach existing links. The clock must outlive the network and
 * its links.
 */
#include "platform/transport/MemoryNetwork.hpp"

#include <algorithm>

#include "platform/prng/Xoshiro256.hpp"

namespace tumbora::transport {

// Both directions of one link. Side 0 is the connecting end, side 1 the accepting end.
struct MemoryNetwork::Pipe {
    const engine::Clock* clock = nullptr;
    // The connecting host: its latency, loss and cuts apply to both directions, whatever the
    // listening address.
    std::string host;
    double latency = 0;
    double unreliableLoss = 0;
    std::shared_ptr<prng::Xoshiro256> lossDraws;  // the host's, shared by its links
    std::uint64_t* lostCount = nullptr;           // the hub's
    bool cut = false;
    struct Packet {
        double due;
        LinkEvent event;
    };
    std::deque<Packet> toward[2];  // events travelling to side i
    double lastDue[2] = {0, 0};
    LinkState state[2] = {LinkState::Connecting, LinkState::Connecting};

    void Push(int side, LinkEvent event) {
        // A cut leaves both states as they are, so Send on an open end still returns true while
        // its message is discarded here.
        if (cut) return;
        // Never overtake what is already on the way, even if the latency dropped.
        const double due = std::max(clock->Now() + latency, lastDue[side]);
        // For example, a message pushed at 1.0 with latency 0.5 is due at 1.5; if the latency then
        // falls to 0.1, one pushed at 1.1 is due at 1.5 too, not at 1.2. Equal times keep their
        // queue order.
        lastDue[side] = due;
        toward[side].push_back({due, std::move(event)});
    }
    void Cut() {
        cut = true;
        toward[0].clear();
        toward[1].clear();
    }
};

namespace {

using Pipe = MemoryNetwork::Pipe;

class MemoryLink final : public Link {
  public:
    MemoryLink(std::shared_ptr<Pipe> pipe, int side) : pipe_(std::move(pipe)), side_(side) {}
    ~MemoryLink() override { Close(); }

    LinkState State() const override { return pipe_->state[side_]; }

    bool Send(std::string_view bytes) override {
        if (State() != LinkState::Open) return false;
        pipe_->Push(1 - side_, {LinkEvent::Kind::Message, std::string(bytes)});
        return true;
    }

    bool SendUnreliable(std::string_view bytes) override {
        if (State() != LinkState::Open || bytes.empty() || bytes.size() > kMaxUnreliableBytes)
            return false;
        if (pipe_->unreliableLoss > 0 && pipe_->lossDraws) {
            // A draw in [0, 1) from the top 53 bits.
            const double u = double(pipe_->lossDraws->Next() >> 11) * 0x1.0p-53;
            // A raw draw of 2^63 becomes 2^52 after the shift, so u is 0.5: lost at a share of
            // 0.6, delivered at 0.5. As u stays below 1, a share of 1 loses every message.
            if (u < pipe_->unreliableLoss) {
                ++*pipe_->lostCount;
                return true;  // sent, and lost on the way
            }
        }
        pipe_->Push(1 - side_, {LinkEvent::Kind::Message, std::string(bytes), true});
        return true;
    }

    std::optional<LinkEvent> Poll() override {
        auto& queue = pipe_->toward[side_];
        if (State() == LinkState::Closed || queue.empty() ||
            queue.front().due > pipe_->clock->Now())
            return std::nullopt;
        LinkEvent event = std::move(queue.front().event);
        queue.pop_front();
        // An end changes state only when it reads the event, so after the far side closes, this
        // end still counts as Open until it has read the Closed.
        if (event.kind == LinkEvent::Kind::Opened) pipe_->state[side_] = LinkState::Open;
        if (event.kind == LinkEvent::Kind::Closed) pipe_->state[side_] = LinkState::Closed;
        return event;
    }

    void Close() override {
        if (State() == LinkState::Closed) return;
        pipe_->state[side_] = LinkState::Closed;
        // Unread arrivals are thrown away, but what this end sent earlier stays queued for the far
        // side, with Closed behind it.
        pipe_->toward[side_].clear();
        pipe_->Push(1 - side_, {LinkEvent::Kind::Closed, {}});
    }

  private:
    std::shared_ptr<Pipe> pipe_;
    int side_;
};

}  // namespace

struct MemoryNetwork::Hub {
    const engine::Clock* clock;
    double defaultLatency;
    std::map<std::string, double> latency;
    std::map<std::string, bool> offline;
    std::vector<std::weak_ptr<Pipe>> pipes;
    std::map<std::string, std::vector<std::shared_ptr<Pipe>>> waiting;  // by listening address
    std::map<std::string, bool> listening;
    struct Loss {
        double share = 0;
        std::shared_ptr<prng::Xoshiro256> draws;
    };
    std::map<std::string, Loss> loss;
    std::uint64_t unreliableLost = 0;

    void ApplyLoss(Pipe& p) {
        auto it = loss.find(p.host);
        p.lostCount = &unreliableLost;
        if (it == loss.end()) return;
        p.unreliableLoss = it->second.share;
        p.lossDraws = it->second.draws;
    }

    double LatencyOf(const std::string& host) const {
        auto it = latency.find(host);
        return it == latency.end() ? defaultLatency : it->second;
    }
    bool IsOnline(const std::string& host) const {
        auto it = offline.find(host);
        return it == offline.end() || !it->second;
    }
    template <class F>
    void ForHost(const std::string& host, F f) {
        // Sweeps out expired pipes before the visit. `f` must not open links, since that would
        // grow the vector being walked.
        std::erase_if(pipes, [](const std::weak_ptr<Pipe>& w) { return w.expired(); });
        for (auto& w : pipes)
            if (auto p = w.lock(); p && p->host == host) f(*p);
    }
};

namespace {

class MemoryConnector final : public Connector {
  public:
    MemoryConnector(std::shared_ptr<MemoryNetwork::Hub> hub, std::string host)
        : hub_(std::move(hub)), host_(std::move(host)) {}
    std::shared_ptr<Link> Connect(const std::string& address) override;

  private:
    std::shared_ptr<MemoryNetwork::Hub> hub_;
    std::string host_;
};

class MemoryListener final : public Listener {
  public:
    MemoryListener(std::shared_ptr<MemoryNetwork::Hub> hub, std::string address)
        : hub_(std::move(hub)), address_(std::move(address)) {}
    ~MemoryListener() override { hub_->listening.erase(address_); }
    std::shared_ptr<Link> Accept() override;

  private:
    std::shared_ptr<MemoryNetwork::Hub> hub_;
    std::string address_;
};

}  // namespace

std::shared_ptr<Link> MemoryConnector::Connect(const std::string& address) {
    auto pipe = std::make_shared<Pipe>();
    pipe->clock = hub_->clock;
    pipe->host = host_;
    pipe->latency = hub_->LatencyOf(host_);
    hub_->ApplyLoss(*pipe);
    hub_->pipes.push_back(pipe);
    // Nobody listening, or no network: the request is lost and the link never opens.
    if (!hub_->IsOnline(host_) || !hub_->listening.count(address)) {
        // The connecting end stays in Connecting, so the caller gets an ordinary link and can
        // notice the failure only by waiting.
        pipe->Cut();
    } else {
        pipe->Push(1, {LinkEvent::Kind::Opened, {}});
        hub_->waiting[address].push_back(pipe);
    }
    return std::make_shared<MemoryLink>(pipe, 0);
}

// A request that has arrived opens the accepting end, and the answer travels back.
std::shared_ptr<Link> MemoryListener::Accept() {
    auto& waiting = hub_->waiting[address_];
    // A cut pipe has lost its opening event, and front() below needs a queue that is not empty.
    std::erase_if(waiting,
                  [](const std::shared_ptr<Pipe>& p) { return p->cut || p->toward[1].empty(); });
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        auto pipe = *it;
        // Latencies differ between hosts, so a later request may be due first: skip this one
        // rather than stop. A request made at 0 with latency 0.5 waits while one made at 0.2 with
        // latency 0.1 is taken at 0.3.
        if (pipe->toward[1].front().due > hub_->clock->Now()) continue;
        waiting.erase(it);
        pipe->toward[1].pop_front();  // the opening request
        pipe->state[1] = LinkState::Open;
        // With a latency of 0.02 and an Accept as soon as the request is due, a link requested at
        // 0 can open at the connecting end at 0.04.
        pipe->Push(0, {LinkEvent::Kind::Opened, {}});
        return std::make_shared<MemoryLink>(pipe, 1);
    }
    return nullptr;
}

MemoryNetwork::MemoryNetwork(const engine::Clock& clock, double defaultLatency)
    : hub_(std::make_shared<Hub>()) {
    hub_->clock = &clock;
    hub_->defaultLatency = defaultLatency;
}

MemoryNetwork::~MemoryNetwork() = default;

std::shared_ptr<Listener> MemoryNetwork::Listen(const std::string& address) {
    hub_->listening[address] = true;
    return std::make_shared<MemoryListener>(hub_, address);
}

std::shared_ptr<Connector> MemoryNetwork::Host(const std::string& host) {
    return std::make_shared<MemoryConnector>(hub_, host);
}

void MemoryNetwork::SetLatency(const std::string& host, double seconds) {
    hub_->latency[host] = std::max(0.0, seconds);
    // Packets already on the way keep their due time; only later pushes use the new latency.
    hub_->ForHost(host, [&](Pipe& p) { p.latency = std::max(0.0, seconds); });
}

void MemoryNetwork::SetOnline(const std::string& host, bool online) {
    hub_->offline[host] = !online;
    if (!online) CutLinks(host);
}

bool MemoryNetwork::Online(const std::string& host) const {
    return hub_->IsOnline(host);
}

void MemoryNetwork::SetUnreliableLoss(const std::string& host, double share, std::uint64_t seed) {
    // Each call starts a new generator, shared by all the host's links, so the outcome depends on
    // the order of sends across them.
    hub_->loss[host] = {std::clamp(share, 0.0, 1.0), std::make_shared<prng::Xoshiro256>(seed)};
    hub_->ForHost(host, [&](Pipe& p) { hub_->ApplyLoss(p); });
}

std::uint64_t MemoryNetwork::UnreliableLost() const {
    return hub_->unreliableLost;
}

std::size_t MemoryNetwork::CutLinks(const std::string& host) {
    std::size_t n = 0;
    hub_->ForHost(host, [&](Pipe& p) {
        // A pipe that was cut earlier stays listed while an end still holds it, and must not be
        // counted again.
        if (!p.cut) {
            p.Cut();
            ++n;
        }
    });
    return n;
}

}  // namespace tumbora::transport
