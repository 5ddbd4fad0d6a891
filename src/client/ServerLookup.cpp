/*
 * Asks servers for /health in rotation until one gives a usable answer. Both constructors build a
 * shared State and set it going: Ask sends one request, and Answer either finishes the lookup or
 * goes through Failed to the caller's retry, whose callback leads back to Ask. The lookup owns the
 * State, while pending answers and retry callbacks hold weak references, so destroying the lookup
 * ends the cycle.
 */
#include "client/ServerLookup.hpp"

#include <stdexcept>

#include "platform/transport/HttpChannel.hpp"

namespace tumbora::client {

struct ServerLookup::State : std::enable_shared_from_this<State> {
    engine::Application& app;
    std::vector<ServerHttpAddress> servers;
    std::vector<std::shared_ptr<transport::RequestChannel>> channels;  // made on first use
    ChannelFor channelFor;
    Retry retry;
    Reached reached;
    int attempts = 0;
    bool done = false;

    // The size of channels comes from the member servers, since s has been moved from by then;
    // this needs servers to be declared before channels.
    State(engine::Application& a, std::vector<ServerHttpAddress> s, ChannelFor c, Retry r,
          Reached d)
        : app(a),
          servers(std::move(s)),
          channels(servers.size()),
          channelFor(std::move(c)),
          retry(std::move(r)),
          reached(std::move(d)) {}

    void Ask() {
        if (done) return;
        // With three servers, successive calls pick indexes 0, 1, 2 and 0 again. The list must not
        // be empty, or the remainder would divide by zero.
        const std::size_t at = static_cast<std::size_t>(attempts) % servers.size();
        ++attempts;
        if (!channels[at]) channels[at] = channelFor(servers[at].http);
        // The answer comes on the channel's thread; it is read on the device's.
        std::weak_ptr<State> self = weak_from_this();
        // The channel's thread gets only the application pointer and an unlocked weak reference,
        // so the State is never released on that thread.
        engine::Application* device = &app;
        channels[at]->Send(transport::Request{"GET", "/health", {}, {}},
                           [device, self, at](transport::Response answer) {
                               device->Post([self, at, answer = std::move(answer)] {
                                   if (auto s = self.lock()) s->Answer(at, answer);
                               });
                           });
    }

    void Answer(std::size_t at, const transport::Response& answer) {
        // A retry callback that is run twice puts two requests on the way; the answer that comes
        // after a success is dropped here.
        if (done) return;
        ServerAddresses found;
        try {
            found = AddressesFromHealth(servers[at], answer);
        } catch (const std::runtime_error& e) {
            Failed(e.what());
            return;
        }
        // Set before the call, so that an Ask made from within reached sends nothing.
        done = true;
        reached(found);
    }

    void Failed(const std::string& error) {
        std::weak_ptr<State> self = weak_from_this();
        retry(error, [self] {
            if (auto s = self.lock()) s->Ask();
        });
    }
};

namespace {
ServerLookup::ChannelFor HttpChannels() {
    return [](const std::string& http) {
        return std::make_shared<transport::HttpRequestChannel>(http);
    };
}
}  // namespace

ServerLookup::ServerLookup(engine::Application& app, std::string_view server,
                           std::shared_ptr<transport::RequestChannel> channel, Retry retry,
                           Reached reached, const std::string& failedOnce) {
    ChannelFor channelFor = HttpChannels();
    if (channel) channelFor = [channel](const std::string&) { return channel; };
    state_ = std::make_shared<State>(app, std::vector{ParseServerAddress(server)},
                                     std::move(channelFor), std::move(retry), std::move(reached));
    // With a failure handed in, attempts stays 0 until the caller runs the callback.
    if (failedOnce.empty())
        state_->Ask();
    else
        state_->Failed(failedOnce);
}

ServerLookup::ServerLookup(engine::Application& app, const std::vector<std::string>& servers,
                           ChannelFor channelFor, Retry retry, Reached reached) {
    if (servers.empty()) throw std::invalid_argument("no server to ask");
    std::vector<ServerHttpAddress> addresses;
    for (const auto& s : servers)
        addresses.push_back(ParseServerAddress(s));
    if (!channelFor) channelFor = HttpChannels();
    state_ = std::make_shared<State>(app, std::move(addresses), std::move(channelFor),
                                     std::move(retry), std::move(reached));
    state_->Ask();
}

ServerLookup::~ServerLookup() {
    // The channels go with the state; a pending answer finds no state to read it.
    state_.reset();
}

int ServerLookup::attempts() const {
    return state_->attempts;
}

bool ServerLookup::reached() const {
    return state_->done;
}

}  // namespace tumbora::client
