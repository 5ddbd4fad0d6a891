#pragma once
// One ENet host (a UDP socket with its peers) driven by a network thread of its own. The thread
// only moves bytes: it sends what was queued, receives, keeps ENet's acknowledgements, pings and
// time-outs going, and hands what arrived over in bulk. Every message travels on the one
// reliable, ordered channel, one ENet packet per message.
//
// Links are numbered by the host. A link closed from this side ends gracefully once what was
// queued before has been delivered; the far end is told (Closed). A far end that goes silent
// until ENet gives up on it is reported as Lost.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/transport/UdpHost.hpp"

namespace tumbora::transport {

struct EnetHostOptions {
    std::string bindAddress;  // empty: a client host that only connects out
    std::uint16_t port = 0;   // with a bind address; 0 takes any free port
    std::size_t maxPeers = 64;              // at most 4095 (ENet's peer id space)
    std::size_t maxPacketBytes = 1 << 20;   // larger incoming messages are refused
    std::size_t maxWaitingBytes = 4 << 20;  // per peer, incoming data not yet whole
    std::uint32_t timeoutMinimumMs = 5000;  // ENet gives up on a silent peer between these
    std::uint32_t timeoutMaximumMs = 30000;
    // Kernel socket buffers (both ways); 0 keeps ENet's. A busy host needs room for bursts of
    // datagrams, or the kernel drops them and ENet's resends add their delay. Capped by
    // net.core.rmem_max / wmem_max.
    int socketBufferBytes = 0;
    int pollIntervalMs = 5;  // longest wait of the network thread when nothing happens
    // Shortest time between two passes of the network thread; 0 runs a pass as soon as
    // anything happens. Each pass walks every peer, so a host with thousands of links sets
    // this and sends and receives a pass's worth at once, for at most this much more delay.
    int minPassIntervalUs = 0;
};

class EnetHost {
public:
    using LinkId = std::uint64_t;
    struct Event {
        enum class Kind { Opened, Message, Closed, Lost };
        Kind kind = Kind::Message;
        LinkId link = 0;
        std::string bytes;  // the message; for Opened on a listening host, the peer's address
    };

    // Throws std::runtime_error when ENet cannot start or the address cannot be bound.
    // `onEvents` runs on the network thread whenever new events are ready to drain.
    explicit EnetHost(EnetHostOptions options, std::function<void()> onEvents = {});
    // Stops the thread and drops every peer without a word (far ends notice by silence).
    ~EnetHost();
    EnetHost(const EnetHost&) = delete;
    EnetHost& operator=(const EnetHost&) = delete;

    std::uint16_t Port() const { return port_; }

    // Thread-safe. A new link toward "host:port"; 0 when the address is not one.
    LinkId Connect(std::string_view address);
    void Send(LinkId link, std::string_view bytes);
    // Many messages under one lock: the server's way of sending a pass's worth at once.
    void SendBatch(std::vector<std::pair<LinkId, std::string>>& messages);
    // One message to many links, queued in order with everything else, sent as one ENet
    // packet that every link shares (a room event's bytes are the same for all members).
    struct SharedMessage {
        std::vector<LinkId> links;
        std::string bytes;
    };
    void SendShared(std::vector<SharedMessage>& messages);
    void Close(LinkId link);
    // Incoming links are refused from now on; the links there are stay.
    void StopAccepting() { accepting_ = false; }
    // Closes every link gracefully and waits up to `timeoutMs` for the goodbyes to go out.
    void CloseAll(int timeoutMs);
    // Stops the network thread: nothing is sent or received any more, nobody is told.
    void Halt();
    // Moves every event that has arrived into `out` (appending), in arrival order.
    void Drain(std::vector<Event>& out);

    std::size_t OpenLinks() const { return openLinks_.load(); }
    std::uint64_t PacketsIn() const { return packetsIn_.load(); }
    std::uint64_t PacketsOut() const { return packetsOut_.load(); }
    std::uint64_t Passes() const { return passes_.load(); }

private:
    struct Command {
        enum class Kind { Connect, Send, Close } kind = Kind::Send;
        LinkId link = 0;
        std::string text;  // the message, or the address to connect to
        std::vector<LinkId> more;  // a shared send: the links after `link`
    };
    struct Impl;
    void Run();
    void Wake();

    EnetHostOptions options_;
    std::function<void()> onEvents_;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
    int wakeFd_ = -1;
    std::atomic<bool> woken_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepting_{true};
    std::atomic<bool> closingAll_{false};
    std::atomic<LinkId> nextLink_{1};
    std::atomic<std::size_t> openLinks_{0};
    std::atomic<std::uint64_t> packetsIn_{0}, packetsOut_{0}, passes_{0};

    std::mutex commandsMutex_;
    std::vector<Command> commands_;
    std::mutex eventsMutex_;
    std::vector<Event> events_;
    std::thread thread_;
};

}  // namespace tumbora::transport
