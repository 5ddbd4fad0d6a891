/*
 * Poll drains the listener first, giving each new link the next number, then drains the links in
 * ascending number into one list of events. Send, SendUnreliable and Close look a link up by that
 * number, so one already forgotten is refused or ignored.
 */
#include "platform/transport/LinkHost.hpp"

namespace tumbora::transport {

LinkHost::LinkHost(std::shared_ptr<Listener> listener) : listener_(std::move(listener)) {}

std::vector<LinkHost::Event> LinkHost::Poll() {
    std::vector<Event> events;
    while (auto link = listener_->Accept()) {
        const LinkId id = next_++;
        links_[id] = std::move(link);
        events.push_back({Event::Kind::Opened, id, {}});
    }
    for (auto it = links_.begin(); it != links_.end();) {
        bool closed = false;
        // An Opened event is skipped, since the accept loop has already reported the link. Closed
        // ends the drain, and the entry is erased only afterwards because this loop still uses the
        // iterator.
        while (auto e = it->second->Poll()) {
            if (e->kind == LinkEvent::Kind::Message) {
                events.push_back(
                    {Event::Kind::Message, it->first, std::move(e->bytes), e->unreliable});
            } else if (e->kind == LinkEvent::Kind::Closed) {
                events.push_back({Event::Kind::Closed, it->first, {}});
                closed = true;
                break;
            }
        }
        it = closed ? links_.erase(it) : std::next(it);
    }
    return events;
}

bool LinkHost::Send(LinkId link, std::string_view bytes) {
    auto it = links_.find(link);
    return it != links_.end() && it->second->Send(bytes);
}

bool LinkHost::SendUnreliable(LinkId link, std::string_view bytes) {
    auto it = links_.find(link);
    return it != links_.end() && it->second->SendUnreliable(bytes);
}

void LinkHost::Close(LinkId link) {
    auto it = links_.find(link);
    if (it == links_.end()) return;
    it->second->Close();
    links_.erase(it);
}

}  // namespace tumbora::transport
