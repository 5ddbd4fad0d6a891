/*
 * Turns each request into a numbered frame that waits in pending_ until its answer, its time-out
 * or the loss of the link. Send queues the frame and tries to transmit at once; Service reports
 * refusals, reads the link, checks time-outs, then transmits what is still unsent. A lost link, an
 * unreadable answer and a single time-out all end in Fail, which empties the whole queue.
 */
#include "platform/transport/LinkRequestChannel.hpp"

#include <fmt/format.h>

#include "platform/transport/RequestFrames.hpp"

namespace tumbora::transport {

LinkRequestChannel::LinkRequestChannel(std::shared_ptr<Connector> connector, std::string address,
                                       const engine::Clock& clock, LinkRequestChannelConfig config)
    : connector_(std::move(connector)),
      address_(std::move(address)),
      clock_(clock),
      config_(config) {}

LinkRequestChannel::~LinkRequestChannel() {
    Fail("the channel was closed");
    for (auto& [done, why] : refused_)
        done(Response{0, {}, why});
}

void LinkRequestChannel::Send(Request request, std::function<void(Response)> done) {
    request.peer.clear();  // the server side names the caller
    std::string frame = EncodeRequestFrame(++nextId_, request);
    if (frame.size() > kMaxRequestFrameBytes) {
        refused_.emplace_back(
            std::move(done),
            fmt::format("the request of {} bytes is larger than a frame may be", frame.size()));
        return;
    }
    // The frame is kept after sending, so that Open can have it sent again on a new link under the
    // same number. The time-out counts from here, not from the moment the frame leaves.
    pending_.emplace(nextId_, Waiting{std::move(done), clock_.Now(), std::move(frame)});
    if (!link_ || link_->State() == LinkState::Closed) Open();
    Flush();
}

void LinkRequestChannel::Open() {
    link_ = connector_->Connect(address_);
    linkStarted_ = clock_.Now();
    for (auto& [id, waiting] : pending_)
        waiting.sent = false;
}

void LinkRequestChannel::Flush() {
    if (!link_ || link_->State() != LinkState::Open) return;
    for (auto& [id, waiting] : pending_) {
        if (waiting.sent) continue;
        // Frames leave in number order; a refusal stops the pass and leaves this one and the later
        // ones for the next Flush.
        if (!link_->Send(waiting.frame)) return;
        waiting.sent = true;
    }
}

void LinkRequestChannel::OnMessage(const std::string& bytes) {
    auto frame = DecodeResponseFrame(bytes);
    if (!frame) return Fail("the service sent something that is not an answer");
    auto it = pending_.find(frame->id);
    if (it == pending_.end()) return;  // already failed by its time-out
    // The entry is removed before the callback runs, so a `done` that calls Send finds the map in
    // order.
    auto done = std::move(it->second.done);
    pending_.erase(it);
    done(Response{frame->status, std::move(frame->body), {}});
}

void LinkRequestChannel::Fail(const std::string& why) {
    if (link_) link_->Close();
    link_.reset();
    // Taken out first: a `done` that sends a new request opens a fresh link and adds to pending_,
    // which must neither disturb this loop nor fail along with the old ones.
    auto failed = std::move(pending_);
    pending_.clear();
    for (auto& [id, waiting] : failed)
        waiting.done(Response{0, {}, why});
}

void LinkRequestChannel::Service() {
    auto refused = std::move(refused_);
    refused_.clear();
    for (auto& [done, why] : refused)
        done(Response{0, {}, why});
    while (link_) {
        auto event = link_->Poll();
        if (!event) break;
        switch (event->kind) {
            case LinkEvent::Kind::Opened:
                Flush();
                break;
            case LinkEvent::Kind::Message:
                OnMessage(event->bytes);
                break;
            case LinkEvent::Kind::Closed:
                Fail("the service closed the link");
                break;
        }
    }
    if (pending_.empty()) return;
    const double now = clock_.Now();
    // With the default of 5 s, a link started at 10.0 is given up at the first Service from 15.0
    // on.
    if (link_ && link_->State() == LinkState::Connecting && now - linkStarted_ >= config_.timeout) {
        return Fail(fmt::format("could not reach {} within {:g} s", address_, config_.timeout));
    }
    for (const auto& [id, waiting] : pending_) {
        if (now - waiting.since >= config_.timeout) {
            // Must return at once, because Fail empties the map being walked.
            return Fail(fmt::format("no answer from {} within {:g} s", address_, config_.timeout));
        }
    }
    Flush();
}

}  // namespace tumbora::transport
