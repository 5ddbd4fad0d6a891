/*
 * Drives a RoomCore directly through Open, Receive and Tick, with no network or real clock behind
 * it. A request goes in through Send, the core hands its frames to Recorder, and a test removes
 * them with Take or Answer. Answer expects exactly one frame, so older ones have to be taken
 * first. Time moves only when a test adds to `now`, and the core is told of it with the next call.
 * A changed config takes effect through Reset, which builds a new core.
 */
#pragma once
// The room core alone: sessions are numbers, frames are recorded per session, time is a number.
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/room/RoomCore.hpp"

namespace tumbora::server::testing {

namespace pb = protocol::room;

// Accepts the token "ok:<user id>" only.
class TestVerifier final : public TokenVerifier {
  public:
    bool Verify(std::string_view userId, std::string_view token) const override {
        return token == "ok:" + std::string(userId);
    }
};

// Keeps each delivered frame twice: in `frames` by session, which Take empties, and in `order`
// across sessions, which lasts until Reset. Closing only notes the session, so what it was sent
// before can still be read.
class Recorder final : public RoomOutbox {
  public:
    void Deliver(std::span<const SessionId> to, const pb::RoomServerFrame& frame) override {
        for (SessionId id : to) {
            frames[id].push_back(frame);
            order.emplace_back(id, frame);
        }
    }
    void Close(SessionId session) override { closed.insert(session); }

    std::map<SessionId, std::vector<pb::RoomServerFrame>> frames;
    std::vector<std::pair<SessionId, pb::RoomServerFrame>> order;
    std::set<SessionId> closed;
};

inline pb::PropertyValue Text(std::string v) {
    pb::PropertyValue p;
    p.set_text_value(std::move(v));
    return p;
}
inline pb::PropertyValue Int(int v) {
    pb::PropertyValue p;
    p.set_int_value(v);
    return p;
}

// The defaults give an open, visible room of four seats that keeps inactive members, and itself
// when empty, for a minute. Tests name only the fields they vary, and designated initializers must
// follow the order of declaration, so moving a field can break them.
struct RoomSpec {
    std::string name = {};
    int maxPlayers = 4;
    int playerTtlMs = 60000;
    int emptyRoomTtlMs = 60000;
    std::map<std::string, pb::PropertyValue> properties = {};
    std::vector<std::string> lobby = {};
    bool publishUserId = true;
    bool open = true;
    bool visible = true;
};

class RoomCoreTest : public ::testing::Test {
  public:
    RoomCoreTest() { Reset(); }

    void Reset() {
        // The old core goes before its outbox is replaced. The clock and both counters run on, so
        // session ids are not given out twice, but sessions of the old core have to connect again.
        core.reset();
        out = Recorder{};
        core = std::make_unique<RoomCore>(config, verifier, out, Quiet());
    }

    static std::shared_ptr<spdlog::logger> Quiet() {
        // Made without spdlog's registry, which refuses a second logger of the same name, so each
        // Reset can have its own.
        return std::make_shared<spdlog::logger>("rooms-test",
                                                std::make_shared<spdlog::sinks::null_sink_mt>());
    }

    pb::Authenticate Auth(const std::string& user, const std::string& gameVersion = "1.0") {
        pb::Authenticate a;
        a.set_application_id("app");
        a.set_application_version("1");
        a.set_game_version(gameVersion);
        a.set_region("asia");
        a.set_user_id(user);
        // The one token that TestVerifier takes for this user.
        a.set_token("ok:" + user);
        a.set_nick_name(user);
        return a;
    }

    // Opens a session and authenticates it; its inbox is left empty.
    SessionId Connect(const std::string& user, const std::string& gameVersion = "1.0") {
        const SessionId id = ++lastSession;
        core->Open(id, now);
        pb::RoomClientFrame f;
        *f.mutable_authenticate() = Auth(user, gameVersion);
        core->Receive(id, f, now);
        auto got = Take(id);
        EXPECT_EQ(got.size(), 1u);
        EXPECT_TRUE(!got.empty() && got[0].has_connected()) << user;
        return id;
    }

    // The frame is taken by value, so stamping the request id leaves the caller's copy alone and a
    // test can send the same frame again.
    void Send(SessionId id, pb::RoomClientFrame f) {
        f.set_request_id(++lastRequest);
        core->Receive(id, f, now);
    }

    std::vector<pb::RoomServerFrame> Take(SessionId id) {
        // Indexing creates an entry for a session that got nothing, and the erase removes it
        // again, so such a session simply yields an empty list.
        auto got = std::move(out.frames[id]);
        out.frames.erase(id);
        return got;
    }

    // The one frame a request was answered with.
    pb::RoomServerFrame Answer(SessionId id) {
        auto got = Take(id);
        EXPECT_EQ(got.size(), 1u);
        // The empty frame lets a test go on after the failed check instead of reading past the
        // end.
        return got.empty() ? pb::RoomServerFrame{} : got.back();
    }

    static pb::RoomClientFrame CreateFrame(const RoomSpec& setup) {
        pb::RoomClientFrame f;
        auto* c = f.mutable_create_room();
        c->set_name(setup.name);
        auto* o = c->mutable_options();
        o->set_max_players(setup.maxPlayers);
        o->set_player_ttl_ms(setup.playerTtlMs);
        o->set_empty_room_ttl_ms(setup.emptyRoomTtlMs);
        o->set_publish_user_id(setup.publishUserId);
        o->set_is_open(setup.open);
        o->set_is_visible(setup.visible);
        for (const auto& [k, v] : setup.properties)
            (*o->mutable_custom_properties())[k] = v;
        for (const auto& k : setup.lobby)
            o->add_lobby_properties(k);
        return f;
    }

    // Creates the room and returns the creator's JoinedRoom (or the failure result).
    pb::RoomServerFrame Create(SessionId id, const RoomSpec& setup) {
        Send(id, CreateFrame(setup));
        return Answer(id);
    }

    pb::RoomServerFrame Join(SessionId id, const std::string& name, bool rejoin = false) {
        pb::RoomClientFrame f;
        f.mutable_join_room()->set_name(name);
        f.mutable_join_room()->set_rejoin(rejoin);
        Send(id, f);
        return Answer(id);
    }

    // Leaves the room; the leaver's answer is taken.
    void Leave(SessionId id, bool becomeInactive) {
        pb::RoomClientFrame f;
        f.mutable_leave_room()->set_become_inactive(becomeInactive);
        Send(id, f);
        const auto got = Take(id);
        // Looks at the last frame because notices from before the leave may still be waiting; they
        // are taken along with the answer.
        EXPECT_TRUE(!got.empty() && got.back().has_left_room());
    }

    void Raise(SessionId id, std::uint32_t code, pb::Receivers to,
               const std::string* text = nullptr, const int* number = nullptr) {
        pb::RoomClientFrame f;
        auto* e = f.mutable_raise_event();
        e->set_code(code);
        e->set_receivers(to);
        // A null pointer leaves that content unset. No answer is read, so whatever comes back
        // stays in the inboxes.
        if (text) e->set_text_content(*text);
        if (number) e->set_int_content(*number);
        Send(id, f);
    }

    void Advance(std::int64_t ms) {
        now += ms;
        core->Tick(now);
    }

    // Keeps the given sessions alive while time passes in steps of `stepMs`.
    void AdvanceKeepingAlive(std::int64_t ms, std::vector<SessionId> alive,
                             std::int64_t stepMs = 1000) {
        // Each round ticks before it pings, so a session has to last one step in silence. The last
        // step is cut to fit: 2500 ms in steps of 1000 go as 1000, 1000 and 500. Everything the
        // listed sessions receive meanwhile is thrown away.
        for (std::int64_t t = 0; t < ms; t += stepMs) {
            Advance(std::min(stepMs, ms - t));
            for (SessionId id : alive) {
                pb::RoomClientFrame ping;
                ping.mutable_ping();
                core->Receive(id, ping, now);
                Take(id);
            }
        }
    }

    static pb::RoomError ErrorOf(const pb::RoomServerFrame& f) {
        // A frame without a result, such as a joined room, counts as ROOM_OK.
        return f.has_result() ? f.result().error() : pb::ROOM_OK;
    }

    TestVerifier verifier;
    RoomCoreConfig config{};
    Recorder out;
    // Declared after the verifier and the outbox it is given, so it is destroyed before them.
    std::unique_ptr<RoomCore> core;
    std::int64_t now = 0;
    SessionId lastSession = 0;
    std::uint32_t lastRequest = 0;
};

}  // namespace tumbora::server::testing
