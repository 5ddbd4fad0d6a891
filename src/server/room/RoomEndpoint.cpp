/*
 * Turns link bytes into frames for the room core, reporting those that do not decode as malformed,
 * and the core's replies into bytes for the sink.
 */
#include "server/room/RoomEndpoint.hpp"

#include "platform/protocol/RoomCodec.hpp"

namespace tumbora::server {

// `sink_` is declared before `core_`, so it is ready before the core gets this object as its
// outbox and outlives it.
RoomEndpoint::RoomEndpoint(RoomCoreConfig config, const TokenVerifier& verifier, ByteSink sink,
                           std::shared_ptr<spdlog::logger> log)
    : sink_(std::move(sink)), core_(std::move(config), verifier, *this, std::move(log)) {}

void RoomEndpoint::Receive(SessionId session, std::string_view bytes, std::int64_t nowMs) {
    if (auto frame = protocol::DecodeRoomClientFrame(bytes)) {
        core_.Receive(session, *frame, nowMs);
    } else {
        core_.Malformed(session, nowMs);
    }
}

// One encoding for all receivers of a frame.
void RoomEndpoint::Deliver(std::span<const SessionId> to, const roompb::RoomServerFrame& frame) {
    if (to.empty()) return;
    // Nothing here keeps the bytes after the call, so a sink that sends later must copy them.
    sink_.send(to, protocol::EncodeRoomFrame(frame));
}

void RoomEndpoint::Close(SessionId session) {
    sink_.close(session);
}

}  // namespace tumbora::server
