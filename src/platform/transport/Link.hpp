#pragma once
// Byte links: reliable, ordered messages between two ends, and beside them (where the link
// carries them) unreliable ones: sent once, never resent, maybe lost or out of order, for media
// that is worth nothing late. The in-memory network of the
// simulation and the real network both give links of this shape, so clients and servers are
// written once against it. Links are polled from one thread; they are not locked.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tumbora::transport {

// The largest unreliable message: it must fit one datagram of every link that carries them.
inline constexpr std::size_t kMaxUnreliableBytes = 1300;

enum class LinkState { Connecting, Open, Closed };

struct LinkEvent {
    enum class Kind { Opened, Message, Closed };
    Kind kind = Kind::Message;
    std::string bytes;        // the message, for Kind::Message
    bool unreliable = false;  // a Message sent with SendUnreliable
};

class Link {
  public:
    virtual ~Link() = default;
    virtual LinkState State() const = 0;
    // Queues a message for the far end; false when the link is not open.
    virtual bool Send(std::string_view bytes) = 0;
    // Sends a message once, outside the reliable stream: it may be lost, and arrives as a
    // Message marked unreliable. False when the link is not open, carries no such messages, or
    // the message is larger than one datagram takes (kMaxUnreliableBytes).
    virtual bool SendUnreliable(std::string_view /*bytes*/) { return false; }
    // The next event that has arrived, if any. A lost link gives nothing: its ends notice by
    // the silence.
    virtual std::optional<LinkEvent> Poll() = 0;
    // Ends the link at once; the far end gets Closed after what was sent before.
    virtual void Close() = 0;
};

// Hands what has arrived on a client's link to its handlers, in arrival order: `heard` first for
// every event, then the handler of its kind. `link` is the client's own member: a handler that
// drops the link resets it, and what is left on the link stays unread.
template <class Heard, class Opened, class Message, class Closed>
void DrainLink(std::shared_ptr<Link>& link, Heard&& heard, Opened&& opened, Message&& message,
               Closed&& closed) {
    while (link) {
        auto event = link->Poll();
        if (!event) return;
        heard();
        switch (event->kind) {
            case LinkEvent::Kind::Opened:
                opened();
                break;
            case LinkEvent::Kind::Message:
                message(event->bytes);
                break;
            case LinkEvent::Kind::Closed:
                closed();
                break;
        }
    }
}

// Where a server takes incoming links from.
class Listener {
  public:
    virtual ~Listener() = default;
    // The next link that has arrived (already open), or null.
    virtual std::shared_ptr<Link> Accept() = 0;
};

// How a device opens links.
class Connector {
  public:
    virtual ~Connector() = default;
    // A link in Connecting state; it opens when the far end answers. Never null.
    virtual std::shared_ptr<Link> Connect(const std::string& address) = 0;
};

}  // namespace tumbora::transport
