/*
 * Presents the connections of one EnetHost as separate Link objects. Polling a link or calling
 * Accept drains the host's events, and the router sorts them by link id into per-link queues, from
 * which Poll takes one at a time. Sends and closes go straight to the host's command queue. Links
 * share ownership of the router, so the host lives until the last of them is gone. Router and
 * links take no lock of their own, so those sharing a router belong on one thread.
 */
#include "platform/transport/EnetLinks.hpp"

#include <deque>
#include <unordered_map>

namespace tumbora::transport {

class EnetLink;

// Hands the host's events to the links they belong to, on the thread that polls the links.
class EnetLinkRouter : public std::enable_shared_from_this<EnetLinkRouter> {
public:
    explicit EnetLinkRouter(EnetHostOptions options) : host_(std::move(options)) {}

    EnetHost& host() { return host_; }
    void Pump();
    std::shared_ptr<Link> Connect(const std::string& address);
    std::shared_ptr<Link> Accept();
    void Forget(EnetHost::LinkId id) { links_.erase(id); }
    // Links never taken hold the router; let them go with the listener.
    void DropUnaccepted() { accepted_.clear(); }

private:
    EnetHost host_;
    std::vector<EnetHost::Event> events_;
    // Weak, since each link already owns the router: strong entries would form a cycle, and a
    // dropped link would never close.
    std::unordered_map<EnetHost::LinkId, std::weak_ptr<EnetLink>> links_;
    // Owns incoming links until Accept takes them; messages arriving meanwhile wait in the link's
    // own queue.
    std::deque<std::shared_ptr<EnetLink>> accepted_;
};

class EnetLink final : public Link {
public:
    EnetLink(std::shared_ptr<EnetLinkRouter> router, EnetHost::LinkId id, LinkState state)
        : router_(std::move(router)), id_(id), state_(state) {}
    ~EnetLink() override { Close(); }

    LinkState State() const override { return state_; }

    bool Send(std::string_view bytes) override {
        // True below means queued for the network thread, not delivered.
        if (state_ != LinkState::Open || lost_) return false;
        router_->host().Send(id_, bytes);
        return true;
    }

    std::optional<LinkEvent> Poll() override {
        router_->Pump();
        if (state_ == LinkState::Closed || queue_.empty()) return std::nullopt;
        LinkEvent e = std::move(queue_.front());
        queue_.pop_front();
        // State changes when an event is taken, not when it arrives, so a connecting link refuses
        // Send until its Opened has been polled.
        if (e.kind == LinkEvent::Kind::Opened) state_ = LinkState::Open;
        if (e.kind == LinkEvent::Kind::Closed) Finish();
        return e;
    }

    void Close() override {
        if (state_ == LinkState::Closed) return;
        if (!lost_ && id_ != 0) router_->host().Close(id_);
        Finish();
    }

    void Arrive(EnetHost::Event& e) {
        switch (e.kind) {
            case EnetHost::Event::Kind::Opened: queue_.push_back({LinkEvent::Kind::Opened, {}}); break;
            case EnetHost::Event::Kind::Message: queue_.push_back({LinkEvent::Kind::Message, std::move(e.bytes)}); break;
            case EnetHost::Event::Kind::Closed:
                lost_ = true;  // nothing more to tell the far end
                queue_.push_back({LinkEvent::Kind::Closed, {}});
                break;
            // Queues no event and leaves the state as it was; only Send starts to return false.
            case EnetHost::Event::Kind::Lost: lost_ = true; break;  // silence, as on any network
        }
    }

    // An accepted link is open from the start.
    void MarkOpen() { state_ = LinkState::Open; }

private:
    void Finish() {
        state_ = LinkState::Closed;
        queue_.clear();
        router_->Forget(id_);
    }

    std::shared_ptr<EnetLinkRouter> router_;
    EnetHost::LinkId id_;
    LinkState state_;
    bool lost_ = false;
    std::deque<LinkEvent> queue_;
};

void EnetLinkRouter::Pump() {
    host_.Drain(events_);
    // An Opened for a known id answers our own Connect; events other than Opened for unknown ids
    // are dropped.
    for (auto& e : events_) {
        auto it = links_.find(e.link);
        if (it != links_.end()) {
            if (auto link = it->second.lock()) link->Arrive(e);
            if (e.kind == EnetHost::Event::Kind::Closed || e.kind == EnetHost::Event::Kind::Lost) links_.erase(e.link);
        } else if (e.kind == EnetHost::Event::Kind::Opened) {
            // Someone connected in: a new link for the listener.
            auto link = std::make_shared<EnetLink>(shared_from_this(), e.link, LinkState::Open);
            // Registered at once, so a Message later in this same batch finds its link.
            links_[e.link] = link;
            accepted_.push_back(std::move(link));
        }
    }
    events_.clear();
}

std::shared_ptr<Link> EnetLinkRouter::Connect(const std::string& address) {
    const EnetHost::LinkId id = host_.Connect(address);
    auto link = std::make_shared<EnetLink>(shared_from_this(), id, LinkState::Connecting);
    // An address that does not parse gives id 0: the link stays unregistered and remains
    // Connecting until closed.
    if (id != 0) links_[id] = link;
    return link;
}

std::shared_ptr<Link> EnetLinkRouter::Accept() {
    Pump();
    if (accepted_.empty()) return nullptr;
    auto link = std::move(accepted_.front());
    accepted_.pop_front();
    return link;
}

EnetConnector::EnetConnector(EnetHostOptions options)
    : router_(std::make_shared<EnetLinkRouter>(std::move(options))) {}
EnetConnector::~EnetConnector() = default;
std::shared_ptr<Link> EnetConnector::Connect(const std::string& address) { return router_->Connect(address); }
// Stops the network thread under every link of this connector; later sends are only queued.
void EnetConnector::Halt() { router_->host().Halt(); }

EnetListener::EnetListener(EnetHostOptions options) : router_(std::make_shared<EnetLinkRouter>(std::move(options))) {}
// Links already taken keep the router, and with it the host, running past the listener.
EnetListener::~EnetListener() { router_->DropUnaccepted(); }
std::shared_ptr<Link> EnetListener::Accept() { return router_->Accept(); }
std::uint16_t EnetListener::Port() const { return router_->host().Port(); }

}  // namespace tumbora::transport
