#pragma once
// Byte links over ENet, for clients and for servers that take links one by one. Links of one
// connector or listener are polled from one thread, like every Link; the ENet host underneath
// runs on its own network thread.
//
// Like the in-memory links, a lost link gives nothing: when the far end goes silent (cut off,
// crashed) the link stays as it was and its user notices by the silence, so a room client
// reports its own time-out. A link closed by the far end reports Closed.
#include <memory>
#include <string>

#include "platform/transport/EnetHost.hpp"
#include "platform/transport/Link.hpp"

namespace tumbora::transport {

class EnetLinkRouter;

class EnetConnector final : public Connector {
public:
    // A client host; throws std::runtime_error when no UDP socket can be had.
    explicit EnetConnector(EnetHostOptions options = {});
    ~EnetConnector() override;
    // A link toward "host:port". A bad address gives a link that never opens.
    std::shared_ptr<Link> Connect(const std::string& address) override;
    // Stops moving bytes for good, without a word to anyone, as when the machine drops off the
    // network: far ends find out by their time-outs. For fault tests.
    void Halt();

private:
    std::shared_ptr<EnetLinkRouter> router_;
};

class EnetListener final : public Listener {
public:
    // Binds options.bindAddress:options.port; throws std::runtime_error when it cannot.
    explicit EnetListener(EnetHostOptions options);
    ~EnetListener() override;
    std::shared_ptr<Link> Accept() override;
    std::uint16_t Port() const;

private:
    std::shared_ptr<EnetLinkRouter> router_;
};

}  // namespace tumbora::transport
