/*
 * Turns the event stream of one UDP host into separate links, each with its own queue. Polling a
 * link or accepting on a listener drains the host for all of them: an event goes to the link
 * mapped to its id, and an Opened event with an unmapped id makes a new link that waits to be
 * accepted. A link's state moves only when its own user polls or closes it, so messages that came
 * before the far end's close are still read first.
 */
#include "platform/transport/UdpLinks.hpp"

#include <deque>
#include <unordered_map>

namespace tumbora::transport {

class UdpLink;

// Hands the host's events to the links they belong to, on the thread that polls the links.
class UdpLinkRouter : public std::enable_shared_from_this<UdpLinkRouter> {
  public:
    explicit UdpLinkRouter(UdpHostOptions options) : host_(std::move(options)) {}

    UdpHost& host() { return host_; }
    void Pump();
    std::shared_ptr<Link> Connect(const std::string& address);
    std::shared_ptr<Link> Accept();
    void Forget(UdpHost::LinkId id) { links_.erase(id); }
    // Links never taken hold the router; let them go with the listener.
    void DropUnaccepted() { accepted_.clear(); }

  private:
    UdpHost host_;
    std::vector<UdpHost::Event> events_;
    // Weak, so a link its user drops is destroyed and closes itself; only accepted_ keeps links
    // alive here.
    std::unordered_map<UdpHost::LinkId, std::weak_ptr<UdpLink>> links_;
    std::deque<std::shared_ptr<UdpLink>> accepted_;
};

class UdpLink final : public Link {
  public:
    UdpLink(std::shared_ptr<UdpLinkRouter> router, UdpHost::LinkId id, LinkState state)
        : router_(std::move(router)), id_(id), state_(state) {}
    ~UdpLink() override { Close(); }

    LinkState State() const override { return state_; }

    bool Send(std::string_view bytes) override {
        // After the far end closes, the state stays Open until the Closed event is polled; lost_
        // refuses sends in between. True means handed to the host, not delivered.
        if (state_ != LinkState::Open || lost_) return false;
        router_->host().Send(id_, bytes);
        return true;
    }

    bool SendUnreliable(std::string_view bytes) override {
        if (state_ != LinkState::Open || lost_ || bytes.empty() ||
            bytes.size() > kMaxUnreliableBytes)
            return false;
        router_->host().SendUnreliable(id_, bytes);
        return true;
    }

    std::optional<LinkEvent> Poll() override {
        router_->Pump();
        if (state_ == LinkState::Closed || queue_.empty()) return std::nullopt;
        // Taken out first, because Finish clears the queue.
        LinkEvent e = std::move(queue_.front());
        queue_.pop_front();
        // A link made by Connect turns Open here, not when the event arrives, so Send fails until
        // its user has polled the Opened event.
        if (e.kind == LinkEvent::Kind::Opened) state_ = LinkState::Open;
        if (e.kind == LinkEvent::Kind::Closed) Finish();
        return e;
    }

    void Close() override {
        if (state_ == LinkState::Closed) return;
        // With id 0 there is no host link to close, and a lost one has already ended there.
        if (!lost_ && id_ != 0) router_->host().Close(id_);
        Finish();
    }

    void Arrive(UdpHost::Event& e) {
        switch (e.kind) {
            case UdpHost::Event::Kind::Opened:
                queue_.push_back({LinkEvent::Kind::Opened, {}});
                break;
            case UdpHost::Event::Kind::Message:
                queue_.push_back({LinkEvent::Kind::Message, std::move(e.bytes), e.unreliable});
                break;
            case UdpHost::Event::Kind::Closed:
                lost_ = true;  // nothing more to tell the far end
                queue_.push_back({LinkEvent::Kind::Closed, {}});
                break;
            case UdpHost::Event::Kind::Lost:
                // Nothing is queued, so State keeps its value and Poll runs dry after the earlier
                // messages, while sends fail from now on.
                lost_ = true;
                break;  // silence, as on any network
        }
    }

  private:
    void Finish() {
        state_ = LinkState::Closed;
        queue_.clear();
        router_->Forget(id_);
    }

    // Shared, so the host outlives its connector or listener while a link remains.
    std::shared_ptr<UdpLinkRouter> router_;
    UdpHost::LinkId id_;
    LinkState state_;
    bool lost_ = false;
    std::deque<LinkEvent> queue_;
};

void UdpLinkRouter::Pump() {
    host_.Drain(events_);
    for (auto& e : events_) {
        auto it = links_.find(e.link);
        if (it != links_.end()) {
            if (auto link = it->second.lock()) link->Arrive(e);
            // The link may still hold unread events; its own Forget later finds nothing to erase.
            if (e.kind == UdpHost::Event::Kind::Closed || e.kind == UdpHost::Event::Kind::Lost)
                links_.erase(e.link);
        } else if (e.kind == UdpHost::Event::Kind::Opened) {
            // Someone connected in: a new link for the listener.
            auto link = std::make_shared<UdpLink>(shared_from_this(), e.link, LinkState::Open);
            // Mapped at once, so a message later in this same batch reaches the link before anyone
            // accepts it.
            links_[e.link] = link;
            accepted_.push_back(std::move(link));
        }
    }
    events_.clear();
}

std::shared_ptr<Link> UdpLinkRouter::Connect(const std::string& address) {
    const UdpHost::LinkId id = host_.Connect(address);
    auto link = std::make_shared<UdpLink>(shared_from_this(), id, LinkState::Connecting);
    // A link with id 0 is left unmapped: no event reaches it, and it stays Connecting until
    // closed.
    if (id != 0) links_[id] = link;
    return link;
}

std::shared_ptr<Link> UdpLinkRouter::Accept() {
    Pump();
    if (accepted_.empty()) return nullptr;
    auto link = std::move(accepted_.front());
    accepted_.pop_front();
    return link;
}

UdpConnector::UdpConnector(UdpHostOptions options)
    : router_(std::make_shared<UdpLinkRouter>(std::move(options))) {}
UdpConnector::~UdpConnector() = default;
std::shared_ptr<Link> UdpConnector::Connect(const std::string& address) {
    return router_->Connect(address);
}
void UdpConnector::Halt() {
    router_->host().Halt();
}
std::size_t UdpConnector::OpenLinks() const {
    return router_->host().OpenLinks();
}

UdpListener::UdpListener(UdpHostOptions options)
    : router_(std::make_shared<UdpLinkRouter>(std::move(options))) {}
UdpListener::~UdpListener() {
    // Links already accepted hold the router themselves and carry on.
    router_->DropUnaccepted();
}
std::shared_ptr<Link> UdpListener::Accept() {
    return router_->Accept();
}
std::uint16_t UdpListener::Port() const {
    return router_->host().Port();
}

}  // namespace tumbora::transport
