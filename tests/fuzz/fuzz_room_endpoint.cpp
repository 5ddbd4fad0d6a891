// The room service driven by three sessions at once (two of them the same user), with time
// moving: whatever they ask and in whatever order, the core must not crash, leak, send to a
// closed link or keep anything once everyone has gone.
//
// Input: records of five bytes [session][time step][kind][a][b]. Kinds below 12 build a
// well-formed request from a and b, so the fuzzer reaches deep room states quickly; other kinds
// send the next `a` input bytes as a raw frame.
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "platform/protocol/RoomCodec.hpp"
#include "server/room/RoomEndpoint.hpp"

namespace {

namespace pb = tumbora::protocol::room;
using tumbora::server::SessionId;

// Plays a sequence of records against one room endpoint over three link slots, reopening a slot
// under a new session id whenever its link has gone. The harness keeps its own set of open links,
// which the endpoint's send callback checks and its close callback updates. Time moves only by the
// steps in the input, and a tick follows each record. At the end it closes what is still open,
// moves time far ahead and requires that no session or room remains.
class TestVerifier final : public tumbora::server::TokenVerifier {
  public:
    bool Verify(std::string_view userId, std::string_view token) const override {
        return token == "ok:" + std::string(userId);
    }
};

// The user follows the parity of the session id: ids 1, 2 and 3 become u1, u0 and u1, so the first
// and third links share a user. The token has the form TestVerifier accepts.
pb::RoomClientFrame Auth(SessionId id) {
    pb::RoomClientFrame f;
    const std::string user = "u" + std::to_string(id % 2);
    f.mutable_authenticate()->set_user_id(user);
    f.mutable_authenticate()->set_token("ok:" + user);
    return f;
}

// Remainders 0 and 1 give one of two fixed texts, so different bytes can match; remainder 2 gives
// the number itself, so 2 and 5 stay distinct.
pb::PropertyValue Key(int which) {
    pb::PropertyValue v;
    if (which % 3 == 2)
        v.set_int_value(which);
    else
        v.set_text_value(which % 3 ? "ClassicTwoPlayer500" : "QuickFourPlayer100");
    return v;
}

// So few names make creates and joins hit the same room often.
std::string RoomName(std::uint8_t a) {
    static const char* names[] = {"0042", "9999", "room"};
    return names[a % 3];
}

pb::RoomClientFrame Build(std::uint8_t kind, std::uint8_t a, std::uint8_t b, SessionId id) {
    pb::RoomClientFrame f;
    f.set_request_id(a);
    switch (kind) {
        case 0:
            f.mutable_join_lobby();
            break;
        case 1:
            f.mutable_leave_lobby();
            break;
        case 2: {
            auto* c = f.mutable_create_room();
            if (a % 4 != 3) c->set_name(RoomName(a));
            auto* o = c->mutable_options();
            o->set_max_players(b % 5);
            // With both bits 4 and 5 set the value is -1, otherwise the high four bits count
            // seconds. For b = 0x90 the player time is 9000 ms and the empty-room time below is
            // 2000 ms.
            o->set_player_ttl_ms((b & 0x30) == 0x30 ? -1 : (b >> 4) * 1000);
            o->set_empty_room_ttl_ms((b >> 6) * 1000);
            o->set_publish_user_id(b & 1);
            (*o->mutable_custom_properties())["m"] = Key(a);
            // "pc" is never set as a property here, so a room may also list a name it has no value
            // for.
            o->add_lobby_properties(b & 2 ? "m" : "pc");
            break;
        }
        case 3:
            f.mutable_join_room()->set_name(RoomName(a));
            f.mutable_join_room()->set_rejoin(b & 1);
            break;
        case 4:
            (*f.mutable_join_random_room()->mutable_expected_properties())["m"] = Key(a);
            f.mutable_join_random_room()->set_expected_max_players(b % 5);
            break;
        case 5:
            f.mutable_leave_room()->set_become_inactive(a & 1);
            break;
        case 6:
            // The low bit decides whether the flag is sent and the next bit its value: a = 3
            // opens, a = 1 closes. When a and b are both even, the frame has no body.
            if (a & 1) f.mutable_set_room_flags()->set_is_open(a & 2);
            if (b & 1) f.mutable_set_room_flags()->set_is_visible(b & 2);
            break;
        case 7: {
            auto* e = f.mutable_raise_event();
            e->set_code(a);
            e->set_receivers(b & 1 ? pb::RECEIVERS_ALL : pb::RECEIVERS_OTHERS);
            if ((b >> 1) % 3 == 1) e->set_int_content(b);
            // The length straddles the 2048-byte limit configured below: b = 100 gives 2000 bytes,
            // b = 106 gives 2120.
            if ((b >> 1) % 3 == 2) e->set_text_content(std::string(b * 20, 'x'));
            break;
        }
        case 8:
            f.mutable_ping();
            break;
        case 9:
            f.mutable_disconnect();
            break;
        default:
            // Kinds 10 and 11 authenticate again on a link that already did so, and the assignment
            // also drops the request id set above.
            f = Auth(id);
            break;
    }
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TestVerifier verifier;
    static auto log =
        std::make_shared<spdlog::logger>("fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
    std::set<SessionId> open;
    tumbora::server::RoomCoreConfig config;
    config.maxRooms = 4;
    config.maxMembersPerRoom = 3;
    config.maxEventContentBytes = 2048;
    tumbora::server::RoomEndpoint endpoint(
        config, verifier,
        {[&](std::span<const SessionId> to, std::string_view bytes) {
             for (SessionId id : to)
                 if (!open.count(id)) std::abort();  // never to a closed link
             if (!tumbora::protocol::DecodeRoomServerFrame(bytes)) std::abort();
         },
         [&](SessionId id) { open.erase(id); }},
        log);
    std::int64_t now = 0;
    SessionId next = 1;
    SessionId links[3] = {};
    auto connect = [&](int slot) {
        const SessionId id = next++;
        links[slot] = id;
        // The id must be in the set before Open and Receive, since either may send to it at once.
        // Ids are never reused, so a late send to an old link is noticed.
        open.insert(id);
        endpoint.Open(id, now);
        endpoint.Receive(id, tumbora::protocol::EncodeRoomFrame(Auth(id)), now);
    };
    for (int slot = 0; slot < 3; ++slot)
        connect(slot);

    std::size_t i = 0;
    while (i + 5 <= size) {
        const int slot = data[i] % 3;
        now += data[i + 1] * 50;
        const std::uint8_t kind = data[i + 2], a = data[i + 3], b = data[i + 4];
        i += 5;
        if (!open.count(links[slot])) connect(slot);  // the device comes back on a new link
        const SessionId id = links[slot];
        if (kind < 12) {
            endpoint.Receive(id, tumbora::protocol::EncodeRoomFrame(Build(kind, a, b, id)), now);
        } else if (kind < 16) {
            endpoint.Closed(id, now);
            open.erase(id);
        } else {
            // The length is capped at what is left of the input, and those bytes are then skipped
            // so they are not read as records.
            const std::size_t len = std::min<std::size_t>(a, size - i);
            endpoint.Receive(id, std::string_view(reinterpret_cast<const char*>(data + i), len),
                             now);
            i += len;
        }
        endpoint.Tick(now);
    }
    // Iterates over a copy because the close callback may erase from the set during the loop.
    for (SessionId id : std::set<SessionId>(open))
        endpoint.Closed(id, now);
    // Two days is far past the longest times Build sets, 14 s for a player and 3 s for an empty
    // room.
    now += 2LL * 24 * 3600 * 1000;
    endpoint.Tick(now);
    if (endpoint.core().SessionCount() != 0 || endpoint.core().RoomCount() != 0) std::abort();
    return 0;
}
