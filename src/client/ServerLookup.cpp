#include "client/ServerLookup.hpp"

#include <stdexcept>

#include "platform/transport/HttpChannel.hpp"

namespace tumbora::client {

struct ServerLookup::State : std::enable_shared_from_this<State> {
    engine::Application& app;
    ServerHttpAddress server;
    std::shared_ptr<transport::RequestChannel> channel;
    Retry retry;
    Reached reached;
    int attempts = 0;
    bool done = false;

    State(engine::Application& a, ServerHttpAddress s, std::shared_ptr<transport::RequestChannel> c,
          Retry r, Reached d)
        : app(a),
          server(std::move(s)),
          channel(std::move(c)),
          retry(std::move(r)),
          reached(std::move(d)) {}

    void Ask() {
        if (done) return;
        ++attempts;
        // The answer comes on the channel's thread; it is read on the device's.
        std::weak_ptr<State> self = weak_from_this();
        engine::Application* device = &app;
        channel->Send(transport::Request{"GET", "/health", {}, {}},
                      [device, self](transport::Response answer) {
                          device->Post([self, answer = std::move(answer)] {
                              if (auto s = self.lock()) s->Answer(answer);
                          });
                      });
    }

    void Answer(const transport::Response& answer) {
        if (done) return;
        ServerAddresses found;
        try {
            found = AddressesFromHealth(server, answer);
        } catch (const std::runtime_error& e) {
            Failed(e.what());
            return;
        }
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

ServerLookup::ServerLookup(engine::Application& app, std::string_view server,
                           std::shared_ptr<transport::RequestChannel> channel, Retry retry,
                           Reached reached, const std::string& failedOnce) {
    ServerHttpAddress address = ParseServerAddress(server);
    if (!channel) channel = std::make_shared<transport::HttpRequestChannel>(address.http);
    state_ = std::make_shared<State>(app, std::move(address), std::move(channel), std::move(retry),
                                     std::move(reached));
    if (failedOnce.empty())
        state_->Ask();
    else
        state_->Failed(failedOnce);
}

ServerLookup::~ServerLookup() {
    // The channel goes with the state; a pending answer finds no state to read it.
    state_.reset();
}

int ServerLookup::attempts() const {
    return state_->attempts;
}

bool ServerLookup::reached() const {
    return state_->done;
}

}  // namespace tumbora::client
