#pragma once
// Byte links over UdpHost, for clients and for servers that take links one by one. Links of one
// connector or listener are polled from one thread, like every Link; the UDP host underneath
// runs on its own network thread.
//
// Like the in-memory links, a lost link gives nothing: when the far end goes silent (cut off,
// crashed) the link stays as it was and its user notices by the silence, so a room client
// reports its own time-out. A link closed by the far end reports Closed.
#include <memory>
#include <string>

#include "platform/transport/Link.hpp"
#include "platform/transport/UdpHost.hpp"

namespace tumbora::transport {

class UdpLinkRouter;

class UdpConnector final : public Connector {
  public:
    // A client host; throws std::runtime_error when no UDP socket can be had.
    explicit UdpConnector(UdpHostOptions options = {});
    ~UdpConnector() override;
    // A link toward "host:port". A bad address gives a link that never opens.
    std::shared_ptr<Link> Connect(const std::string& address) override;
    // Stops moving bytes for good, without a word to anyone, as when the machine drops off the
    // network: far ends find out by their time-outs. For fault tests.
    void Halt();
    // Links being opened or open: a link whose handshake was given up no longer counts.
    std::size_t OpenLinks() const;

  private:
    std::shared_ptr<UdpLinkRouter> router_;
};

class UdpListener final : public Listener {
  public:
    // Binds options.bindAddress:options.port; throws std::runtime_error when it cannot.
    explicit UdpListener(UdpHostOptions options);
    ~UdpListener() override;
    std::shared_ptr<Link> Accept() override;
    std::uint16_t Port() const;

  private:
    std::shared_ptr<UdpLinkRouter> router_;
};

}  // namespace tumbora::transport
