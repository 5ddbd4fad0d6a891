#pragma once
// The server side of many links: takes new links from a listener, numbers them, and gathers
// what arrived on all of them. A service core behind it sees sessions by number only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/transport/Link.hpp"

namespace tumbora::transport {

class LinkHost {
  public:
    using LinkId = std::uint64_t;
    struct Event {
        enum class Kind { Opened, Message, Closed };
        Kind kind;
        LinkId link;
        std::string bytes;
        bool unreliable = false;  // a Message sent unreliably
    };

    explicit LinkHost(std::shared_ptr<Listener> listener);

    // New links, then what arrived on each link in order; a link closed by its far end is
    // reported once and forgotten.
    std::vector<Event> Poll();
    bool Send(LinkId link, std::string_view bytes);
    bool SendUnreliable(LinkId link, std::string_view bytes);
    // Closes from this side; no Closed event follows for it.
    void Close(LinkId link);
    std::size_t LinkCount() const { return links_.size(); }

  private:
    std::shared_ptr<Listener> listener_;
    std::map<LinkId, std::shared_ptr<Link>> links_;
    LinkId next_ = 1;
};

}  // namespace tumbora::transport
