#pragma once
// The server side of LinkRequestChannel: takes links from its listeners, decodes request frames,
// hands each request to a RequestHandler with the caller's address filled in, and sends the
// answers back on the link the request came by. The address is the one of the listener the link
// arrived at, never what the caller says of itself.
//
// Poll() does all link work on the caller's thread. Answers may be given on any thread; they
// leave at the next Poll() (an answer given while the handler runs leaves in the same Poll()).
// A link that sends something that is not a request frame is closed.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "platform/transport/Link.hpp"
#include "platform/transport/RequestChannel.hpp"

namespace tumbora::transport {

class LinkRequestServer {
  public:
    // `log` may be null: the default logger is used.
    explicit LinkRequestServer(RequestHandler& handler,
                               std::shared_ptr<spdlog::logger> log = nullptr);
    LinkRequestServer(const LinkRequestServer&) = delete;
    LinkRequestServer& operator=(const LinkRequestServer&) = delete;

    // Serves the links that arrive at `listener`; their requests carry `peer` as the caller.
    void Listen(std::shared_ptr<Listener> listener, std::string peer);
    void Poll();

    std::size_t LinkCount() const { return links_.size(); }

  private:
    using LinkKey = std::uint64_t;
    struct Served {
        std::shared_ptr<Link> link;
        std::string peer;
    };
    struct Answer {
        LinkKey link;
        std::string frame;
    };
    // Shared with the reply callbacks, which may outlive the server.
    struct Answers {
        std::mutex mutex;
        std::vector<Answer> ready;
    };

    void Accept();
    void Receive(LinkKey key, Served& served);
    void SendAnswers();

    RequestHandler& handler_;
    std::shared_ptr<spdlog::logger> log_;
    std::vector<std::pair<std::shared_ptr<Listener>, std::string>> listeners_;
    std::map<LinkKey, Served> links_;
    LinkKey nextKey_ = 1;
    std::shared_ptr<Answers> answers_ = std::make_shared<Answers>();
};

}  // namespace tumbora::transport
