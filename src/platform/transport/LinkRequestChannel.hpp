#pragma once
// A RequestChannel over a byte link: requests go out as numbered frames on one link that is
// kept open and opened again after it is lost; answers are matched by number. The owner calls
// Service() from its loop to move bytes; answers are handed to their `done` there.
//
// A request that gets no answer within the time-out fails with status 0 and takes the link with
// it (a silent link is presumed lost), failing every request still waiting on it; the next
// request opens a new link. Not thread-safe: one thread sends and services.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Clock.hpp"
#include "platform/transport/Link.hpp"
#include "platform/transport/RequestChannel.hpp"

namespace tumbora::transport {

struct LinkRequestChannelConfig {
    double timeout = 5;  // seconds for a link to open and for each answer
};

class LinkRequestChannel final : public RequestChannel {
  public:
    LinkRequestChannel(std::shared_ptr<Connector> connector, std::string address,
                       const engine::Clock& clock, LinkRequestChannelConfig config = {});
    // Fails what is still waiting, with status 0.
    ~LinkRequestChannel() override;
    LinkRequestChannel(const LinkRequestChannel&) = delete;
    LinkRequestChannel& operator=(const LinkRequestChannel&) = delete;

    // Never calls `done` itself: a refused request (too large) fails at the next Service().
    void Send(Request request, std::function<void(Response)> done) override;
    void Service();

    std::size_t Pending() const { return pending_.size(); }
    const std::string& address() const { return address_; }

  private:
    struct Waiting {
        std::function<void(Response)> done;
        double since;  // when it was queued
        std::string frame;
        bool sent = false;
    };

    void Open();
    void Flush();
    void OnMessage(const std::string& bytes);
    // Drops the link and fails every waiting request with `why`.
    void Fail(const std::string& why);

    std::shared_ptr<Connector> connector_;
    std::string address_;
    const engine::Clock& clock_;
    LinkRequestChannelConfig config_;
    std::shared_ptr<Link> link_;
    double linkStarted_ = 0;
    std::uint32_t nextId_ = 0;
    std::map<std::uint32_t, Waiting> pending_;
    std::vector<std::pair<std::function<void(Response)>, std::string>> refused_;
};

}  // namespace tumbora::transport
