// Requests made inside a room: events relayed to members, and the open and visible flags.
#include "server/room/RoomCore.hpp"

#include "platform/protocol/RoomCodec.hpp"

namespace tumbora::server {

void RoomCore::RaiseEvent(RoomSession& s, std::uint32_t rid, const roompb::RaiseEvent& e,
                          std::int64_t nowMs) {
    if (!s.room) return Fail(s.id, rid, roompb::ROOM_NOT_IN_ROOM, "not in a room");
    if (e.code() > protocol::RoomLimits::kMaxEventCode)
        return Fail(s.id, rid, roompb::ROOM_INVALID_PARAMS, "event codes are one byte");
    if (e.content_case() == roompb::RaiseEvent::kTextContent &&
        e.text_content().size() > config_.maxEventContentBytes)
        return Fail(s.id, rid, roompb::ROOM_CONTENT_TOO_LARGE,
                    "event content is longer than " + std::to_string(config_.maxEventContentBytes) +
                        " bytes");
    if (!s.events.Take(config_.eventsPerSecond, config_.eventBurst, nowMs))
        return Fail(s.id, rid, roompb::ROOM_TOO_MANY_EVENTS, "too many events; slow down");

    auto* ev = eventFrame_.mutable_event();
    ev->set_code(e.code());
    ev->set_sender(s.actor);  // from the session, whatever the client may claim
    switch (e.content_case()) {
        case roompb::RaiseEvent::kIntContent:
            ev->set_int_content(e.int_content());
            break;
        case roompb::RaiseEvent::kTextContent:
            ev->set_text_content(e.text_content());
            break;
        default:
            ev->clear_content();
            break;
    }
    // The others in actor order, then the sender's own copy.
    recipients_.clear();
    for (const auto& m : s.room->members)
        if (m.active() && m.session != s.id) recipients_.push_back(m.session);
    if (e.receivers() == roompb::RECEIVERS_ALL) recipients_.push_back(s.id);
    if (!recipients_.empty()) outbox_.Deliver(recipients_, eventFrame_);
}

void RoomCore::SetFlags(RoomSession& s, std::uint32_t rid, const roompb::SetRoomFlags& f) {
    if (!s.room) return Fail(s.id, rid, roompb::ROOM_NOT_IN_ROOM, "not in a room");
    HostedRoom& room = *s.room;
    // Closing or hiding a room decides who may still come in: the master's call alone.
    if (room.masterActor != s.actor)
        return Fail(s.id, rid, roompb::ROOM_OPERATION_NOT_ALLOWED,
                    "only the room's master sets its flags");
    if (f.has_is_open()) room.open = f.is_open();
    if (f.has_is_visible()) room.visible = f.is_visible();
    roompb::RoomServerFrame flags;
    flags.mutable_room_flags()->set_is_open(room.open);
    flags.mutable_room_flags()->set_is_visible(room.visible);
    SendToActive(room, 0, flags);
    LobbyChanged(room);
}

}  // namespace tumbora::server
