#pragma once
// The room core behind a byte transport: every link message is one encoded frame. Whatever
// carries the bytes (the simulation's in-memory links, our UDP links in the server) feeds Open,
// Receive, Closed and Tick, and gets bytes to send and links to close through the sink.
#include <functional>
#include <span>
#include <string_view>

#include "server/room/RoomCore.hpp"

namespace tumbora::server {

struct ByteSink {
    // One frame's bytes to all its receivers at once, so a transport can share one copy.
    std::function<void(std::span<const SessionId> to, std::string_view bytes)> send;
    std::function<void(SessionId)> close;
};

class RoomEndpoint final : private RoomOutbox {
  public:
    RoomEndpoint(RoomCoreConfig config, const TokenVerifier& verifier, ByteSink sink,
                 std::shared_ptr<spdlog::logger> log = nullptr);

    void Open(SessionId session, std::int64_t nowMs, std::string_view address = {}) {
        core_.Open(session, nowMs, address);
    }
    void Receive(SessionId session, std::string_view bytes, std::int64_t nowMs);
    void Closed(SessionId session, std::int64_t nowMs) { core_.Closed(session, nowMs); }
    void Tick(std::int64_t nowMs) { core_.Tick(nowMs); }

    RoomCore& core() { return core_; }

  private:
    void Deliver(std::span<const SessionId> to, const roompb::RoomServerFrame& frame) override;
    void Close(SessionId session) override;

    ByteSink sink_;
    RoomCore core_;
};

}  // namespace tumbora::server
