/*
 * Answers pass through a shared queue: Receive gives the handler a decoded request and a callback,
 * the callback encodes the answer and queues it under the link's key, and SendAnswers later puts
 * it on the link. Only that queue is locked; links are touched just by the thread that calls Poll.
 * Poll accepts, receives, then sends, so a new link's request can be answered within one call when
 * the handler replies at once.
 */
#include "platform/transport/LinkRequestServer.hpp"

#include <spdlog/spdlog.h>

#include "platform/transport/RequestFrames.hpp"

namespace tumbora::transport {

LinkRequestServer::LinkRequestServer(RequestHandler& handler, std::shared_ptr<spdlog::logger> log)
    : handler_(handler), log_(log ? std::move(log) : spdlog::default_logger()) {}

void LinkRequestServer::Listen(std::shared_ptr<Listener> listener, std::string peer) {
    listeners_.emplace_back(std::move(listener), std::move(peer));
}

void LinkRequestServer::Accept() {
    for (auto& [listener, peer] : listeners_)
        while (auto link = listener->Accept())
            links_.emplace(nextKey_++, Served{std::move(link), peer});
}

void LinkRequestServer::Receive(LinkKey key, Served& served) {
    while (auto event = served.link->Poll()) {
        if (event->kind == LinkEvent::Kind::Closed) {
            // An empty pointer tells Poll to erase the entry; erasing it here would invalidate
            // Poll's iterator.
            served.link.reset();
            return;
        }
        if (event->kind != LinkEvent::Kind::Message) continue;
        auto frame = DecodeRequestFrame(event->bytes);
        if (!frame) {
            log_->warn("requests: {} sent {} bytes that are not a request; closing its link",
                       served.peer, event->bytes.size());
            served.link->Close();
            served.link.reset();
            return;
        }
        frame->request.peer = served.peer;
        // The queue is captured weakly and the rest by value, since the reply may come after the
        // server is destroyed.
        handler_.Handle(frame->request, [answers = std::weak_ptr<Answers>(answers_), key,
                                         id = frame->id, log = log_](Response r) {
            auto shared = answers.lock();
            if (!shared) return;  // the server is gone; so is the link
            std::string bytes = EncodeResponseFrame(id, r.status, r.body);
            if (bytes.size() > kMaxRequestFrameBytes) {
                log->error(
                    "requests: an answer of {} bytes does not fit in a frame; sent as status 500",
                    bytes.size());
                bytes = EncodeResponseFrame(id, 500, {});
            }
            std::lock_guard lock(shared->mutex);
            shared->ready.push_back({key, std::move(bytes)});
        });
    }
}

void LinkRequestServer::SendAnswers() {
    std::vector<Answer> ready;
    {
        std::lock_guard lock(answers_->mutex);
        // Swapping keeps the lock short, so threads that reply do not wait while frames are sent.
        ready.swap(answers_->ready);
    }
    for (auto& answer : ready) {
        // Keys are counted up and not reused, so a late answer cannot reach a newer link.
        auto it = links_.find(answer.link);
        if (it != links_.end()) it->second.link->Send(answer.frame);  // a closed link drops it
    }
}

void LinkRequestServer::Poll() {
    Accept();
    for (auto it = links_.begin(); it != links_.end();) {
        Receive(it->first, it->second);
        it = it->second.link ? std::next(it) : links_.erase(it);
    }
    SendAnswers();
}

}  // namespace tumbora::transport
