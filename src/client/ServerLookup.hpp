#pragma once
// The server's addresses for a device that starts while its server does not answer yet: /health
// is asked on the device's thread, and each failure is handed to `retry` with the call that asks
// again, so that the pause before it is the caller's (the program gives the logins' back-off,
// which also tells the player that the game is connecting). Once an answer names the server's
// ports, `reached` runs once with them. Nothing is asked in a busy loop: without a call of
// `again` nothing more is sent.
//
//   ServerLookup lookup(app, "game.example:7350", nullptr,
//                       [](const std::string& error, std::function<void()> again) { ... },
//                       [](const ServerAddresses& server) { ... DeviceNetwork::Connect ... });
//
// Given several servers (the nodes of a cluster a device may move to), it asks them in turn,
// one at a time, the first at once and each next one after the caller's pause.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/DeviceNetwork.hpp"
#include "platform/engine/Application.hpp"
#include "platform/transport/RequestChannel.hpp"

namespace tumbora::client {

class ServerLookup {
  public:
    using Retry = std::function<void(const std::string& error, std::function<void()> again)>;
    using Reached = std::function<void(const ServerAddresses& server)>;
    // The channel requests to one server's "host:httpPort" go on.
    using ChannelFor =
        std::function<std::shared_ptr<transport::RequestChannel>(const std::string& http)>;

    // Asks at once, or, when the caller's own first request failed with `failedOnce`, hands
    // that to `retry` first. `server` is "host" or "host:httpPort" (std::invalid_argument when
    // it is not); `channel` carries the requests (null: an HTTP channel to the server). The
    // lookup must end before `app`.
    ServerLookup(engine::Application& app, std::string_view server,
                 std::shared_ptr<transport::RequestChannel> channel, Retry retry, Reached reached,
                 const std::string& failedOnce = {});
    // Asks `servers` in turn (std::invalid_argument for an empty list or an address that is not
    // one); `channelFor` makes each one's channel once (null: HTTP channels).
    ServerLookup(engine::Application& app, const std::vector<std::string>& servers,
                 ChannelFor channelFor, Retry retry, Reached reached);
    // Answers still on their way are dropped.
    ~ServerLookup();
    ServerLookup(const ServerLookup&) = delete;
    ServerLookup& operator=(const ServerLookup&) = delete;

    // /health requests sent so far.
    int attempts() const;
    bool reached() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tumbora::client
