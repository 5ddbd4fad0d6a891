// Rooms and their members: create, join by name, join random, rejoin, leave, the master role,
// and the time-to-live of inactive members and empty rooms.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>

#include "platform/prng/Xoshiro256.hpp"
#include "server/room/RoomChecks.hpp"
#include "server/room/RoomCore.hpp"

namespace tumbora::server {

// Requests pass the parameter checks and limits first, and only then take one of three ways: a
// ticket makes the room here at once, a server without a directory makes it here under a checked
// or drawn name, and a clustered one asks the directory and goes on in OnPlaced.
void RoomCore::CreateRoom(RoomSession& s, std::uint32_t rid, const roompb::CreateRoom& c,
                          std::int64_t nowMs) {
    const auto& o = c.options();
    std::string problem = CheckRoomOptions(o, config_.maxMembersPerRoom, config_.maxPlayerTtlMs,
                                           config_.maxEmptyRoomTtlMs);
    if (problem.empty()) problem = CheckNickName(c.nick_name());
    if (problem.empty() && !c.name().empty()) problem = CheckRoomName(c.name());
    if (!problem.empty()) return Fail(s.id, rid, roompb::ROOM_INVALID_PARAMS, problem);
    // operator[] adds a record for a user not seen before, so the count below starts from the
    // record's defaults.
    UserUse& use = users_[s.userId];
    if (use.rooms >= config_.maxRoomsPerUser)
        return Fail(s.id, rid, roompb::ROOM_ROOM_LIMIT_REACHED,
                    "this account has as many rooms as it may keep");
    if (roomCount_ >= config_.maxRooms)
        return Fail(s.id, rid, roompb::ROOM_ROOM_LIMIT_REACHED,
                    "the server has no room for more rooms");
    RoomPartition& p = *s.partition;
    // A room this node was given by another: the ticket stands for the name tried there.
    if (!c.ticket().empty()) {
        // A ticket is bound to a user and a room name, so it cannot hold without a name, or
        // without a directory to check it.
        if (!directory_ || c.name().empty() ||
            !directory_->TicketHolds(s.userId, c.name(), c.ticket()))
            return Fail(s.id, rid, roompb::ROOM_INVALID_PARAMS, "the ticket does not hold");
        if (p.rooms.count(c.name()))
            return Fail(s.id, rid, roompb::ROOM_GAME_ID_ALREADY_EXISTS,
                        "a room with this name exists");
        return MakeRoom(s, rid, c, c.name());
    }
    // "Already exists" tells that a name is taken: a try at a code like any other.
    if (!c.name().empty() && !TakeCodeTry(s, nowMs))
        return Fail(s.id, rid, roompb::ROOM_TOO_MANY_CODE_TRIES,
                    "too many room names tried; wait a little");
    if (!c.name().empty() && p.rooms.count(c.name()))
        return Fail(s.id, rid, roompb::ROOM_GAME_ID_ALREADY_EXISTS, "a room with this name exists");
    // The drawn name needs no try and no check for a duplicate, since NewRoomName returns only
    // names that are free in this partition.
    const std::string name = c.name().empty() ? NewRoomName(p) : c.name();
    if (!directory_) return MakeRoom(s, rid, c, name);
    // In a cluster the name is reserved on every node, and the room may go to another.
    roompb::RoomClientFrame asked;
    *asked.mutable_create_room() = c;
    // OnPlaced reads the name back from this copy, so a drawn name has to be written into it; the
    // client's own request may have left it empty.
    asked.mutable_create_room()->set_name(name);
    // Set before the call: if the directory answered within PlaceRoom itself, OnPlaced would clear
    // the flag first, and setting it afterwards would leave the session waiting for good.
    s.asking = true;
    // The callback keeps the session's id and not a reference, because the session may close
    // before the answer comes. It also takes lastNowMs_ when it runs, as the nowMs of the request
    // may be old by then.
    directory_->PlaceRoom(p.key, name, s.userId,
                          [this, id = s.id, rid, asked](RoomDirectory::Placed placed) {
                              OnPlaced(id, rid, asked, placed, lastNowMs_);
                          });
}

// The name must be free in the partition, which each caller checks just before. Otherwise the
// assignment into p.rooms would destroy the room already there and leave its pointer in byAge
// dangling.
void RoomCore::MakeRoom(RoomSession& s, std::uint32_t rid, const roompb::CreateRoom& c,
                        const std::string& name) {
    const auto& o = c.options();
    RoomPartition& p = *s.partition;
    // Counted again because other rooms may have been made while the directory was being asked.
    if (roomCount_ >= config_.maxRooms)
        return Fail(s.id, rid, roompb::ROOM_ROOM_LIMIT_REACHED,
                    "the server has no room for more rooms");
    UserUse& use = users_[s.userId];
    auto room = std::make_unique<HostedRoom>();
    room->name = name;
    room->creator = s.userId;
    room->partition = &p;
    // The order only grows, so walking byAge from its start meets the oldest room first.
    room->order = ++roomOrder_;
    room->properties = o.custom_properties();
    room->lobbyProperties.assign(o.lobby_properties().begin(), o.lobby_properties().end());
    room->maxPlayers = o.max_players();
    // maxPlayers keeps what was asked and seatLimit what is enforced: with a server maximum of 20,
    // a request for 0 gives maxPlayers 0 and seatLimit 20, and a request for 4 gives 4 in both.
    room->seatLimit = o.max_players() == 0 ? config_.maxMembersPerRoom : o.max_players();
    room->playerTtlMs = o.player_ttl_ms();
    room->emptyRoomTtlMs = o.empty_room_ttl_ms();
    room->publishUserId = o.publish_user_id();
    // An option the client did not send counts as true, so a plain request makes an open, visible
    // room.
    room->open = !o.has_is_open() || o.is_open();
    room->visible = !o.has_is_visible() || o.is_visible();
    // Taken before the move below empties the unique_ptr. The room itself stays where it is on the
    // heap, so the reference and the pointer in byAge remain good until RemoveRoom.
    HostedRoom& r = *room;
    p.byAge[r.order] = &r;
    p.rooms[r.name] = std::move(room);
    // Both counts are given back in RemoveRoom, the second one through room.creator.
    ++roomCount_;
    ++use.rooms;
    log_->info("rooms: '{}' created by '{}' ({} seats)", r.name, s.userId, r.seatLimit);
    if (s.inLobby) LeaveLobby(s, false);
    // Seating comes last, once the room is fully set up and registered. The creator gets actor 1
    // and, as no master is set yet, the master role.
    Seat(s, r, rid, true, c.nick_name());
}

// What the directory answered a create or join: a seat here, a move to another node, or why not.
void RoomCore::OnPlaced(SessionId id, std::uint32_t rid, const roompb::RoomClientFrame& asked,
                        const RoomDirectory::Placed& placed, std::int64_t nowMs) {
    // The answer may come after the session has closed, so the session is looked up again by its
    // id.
    RoomSession* sp = FindSession(id);
    if (!sp) return;  // gone meanwhile; a seat claimed for it lapses in the directory
    RoomSession& s = *sp;
    s.asking = false;
    using A = RoomDirectory::Answer;
    const bool random = asked.has_join_random_room();
    // A create or join by name carries its name in the request; for a random join the client named
    // no room, and the directory's answer tells which one it picked.
    const std::string& name = asked.has_create_room() ? asked.create_room().name()
                              : asked.has_join_room() ? asked.join_room().name()
                                                      : placed.roomName;
    // Nothing is seated here in this case. The client gets the other node's address and a ticket
    // to show there with its next create or join.
    if (placed.answer == A::There) {
        roompb::RoomServerFrame moved;
        auto* m = moved.mutable_room_moved();
        m->set_request_id(rid);
        m->set_address(placed.address);
        m->set_room_name(random ? placed.roomName : name);
        m->set_ticket(placed.ticket);
        log_->debug("rooms: '{}' sent to {} for '{}'", s.userId, placed.address, m->room_name());
        return Send(s.id, moved);
    }
    if (placed.answer == A::Failed)
        return Fail(s.id, rid, roompb::ROOM_OPERATION_NOT_ALLOWED,
                    "the cluster's directory does not answer; try again");
    if (asked.has_create_room()) {
        if (placed.answer == A::Here) {
            // The name was free when the directory was asked, but a room may have taken it since,
            // and MakeRoom relies on it being free.
            if (s.partition->rooms.count(name))
                return Fail(s.id, rid, roompb::ROOM_GAME_ID_ALREADY_EXISTS,
                            "a room with this name exists");
            return MakeRoom(s, rid, asked.create_room(), name);
        }
        if (placed.answer == A::NoNode)
            return Fail(s.id, rid, roompb::ROOM_ROOM_LIMIT_REACHED,
                        "no node of the cluster takes new rooms");
        // For a create, any answer not handled above means that the name is taken.
        return Fail(s.id, rid, roompb::ROOM_GAME_ID_ALREADY_EXISTS, "a room with this name exists");
    }
    const std::string& nick =
        random ? asked.join_random_room().nick_name() : asked.join_room().nick_name();
    switch (placed.answer) {
        case A::Here:
            return SeatHere(s, rid, random ? placed.roomName : name, nick, random, nowMs);
        case A::Full:
            return Fail(s.id, rid, roompb::ROOM_GAME_FULL, "the room is full");
        case A::Closed:
            return Fail(s.id, rid, roompb::ROOM_GAME_CLOSED, "the room is closed");
        // There and Failed were answered above, so what is left, NoNode included, reads to the
        // client as no room found.
        default:
            if (random)
                return Fail(s.id, rid, roompb::ROOM_NO_RANDOM_MATCH_FOUND, "no open room matches");
            return Fail(s.id, rid, roompb::ROOM_GAME_DOES_NOT_EXIST, "no room with this name");
    }
}

// A seat the directory holds for the session in a room of this node.
void RoomCore::SeatHere(RoomSession& s, std::uint32_t rid, const std::string& name,
                        const std::string& nickName, bool random, std::int64_t nowMs) {
    // The directory's view may be behind: the room can have expired between the claim and this
    // call, so it is looked up afresh.
    auto it = s.partition->rooms.find(name);
    if (it == s.partition->rooms.end()) {
        if (random)
            return Fail(s.id, rid, roompb::ROOM_NO_RANDOM_MATCH_FOUND, "no open room matches");
        return Fail(s.id, rid, roompb::ROOM_GAME_DOES_NOT_EXIST, "no room with this name");
    }
    HostedRoom& room = *it->second;
    if (s.inLobby) LeaveLobby(s, false);
    // Checked before the open and full tests, because a member that already has a seat takes no
    // new one.
    if (RoomMember* m = room.FindUser(s.userId)) return Reseat(s, room, *m, rid, nickName, nowMs);
    // The room's own state decides, even with a seat held in the directory, since it may have
    // closed or filled in the meantime.
    if (!room.open) return Fail(s.id, rid, roompb::ROOM_GAME_CLOSED, "the room is closed");
    if (room.Full()) return Fail(s.id, rid, roompb::ROOM_GAME_FULL, "the room is full");
    Seat(s, room, rid, false, nickName);
}

// The order of the steps matters: a returning member is served first, then a ticket, and only then
// is a try spent and the directory or the local room asked.
void RoomCore::JoinRoom(RoomSession& s, std::uint32_t rid, const roompb::JoinRoom& j,
                        std::int64_t nowMs) {
    std::string problem = CheckRoomName(j.name());
    if (problem.empty()) problem = CheckNickName(j.nick_name());
    if (!problem.empty()) return Fail(s.id, rid, roompb::ROOM_INVALID_PARAMS, problem);
    auto it = s.partition->rooms.find(j.name());
    HostedRoom* found = it == s.partition->rooms.end() ? nullptr : it->second.get();
    // A member coming back takes its own seat, closed or full room alike, and spends no try.
    if (RoomMember* m = found ? found->FindUser(s.userId) : nullptr) {
        if (s.inLobby) LeaveLobby(s, false);
        return Reseat(s, *found, *m, rid, j.nick_name(), nowMs);
    }
    // A seat another node claimed for this user here: the ticket stands for the name tried.
    if (!j.ticket().empty()) {
        if (!directory_ || !directory_->TicketHolds(s.userId, j.name(), j.ticket()))
            return Fail(s.id, rid, roompb::ROOM_INVALID_PARAMS, "the ticket does not hold");
        return SeatHere(s, rid, j.name(), j.nick_name(), false, nowMs);
    }
    if (!TakeCodeTry(s, nowMs))
        return Fail(s.id, rid, roompb::ROOM_TOO_MANY_CODE_TRIES,
                    "too many room names tried; wait a little");
    // A rejoin is settled on this node alone, and so is a join to a local room that is closed;
    // both fall through to the refusals below.
    if (directory_ && !j.rejoin() && (!found || found->open)) {
        // The room may be on any node; the seat is claimed in the directory either way.
        roompb::RoomClientFrame asked;
        *asked.mutable_join_room() = j;
        s.asking = true;
        return directory_->ClaimSeat(s.partition->key, j.name(), s.userId,
                                     [this, id = s.id, rid, asked](RoomDirectory::Placed placed) {
                                         OnPlaced(id, rid, asked, placed, lastNowMs_);
                                     });
    }
    if (!found) return Fail(s.id, rid, roompb::ROOM_GAME_DOES_NOT_EXIST, "no room with this name");
    HostedRoom& room = *found;
    // The search for the user's seat at the top found nothing, so there is no seat to come back
    // to, and a rejoin must not quietly become a new member.
    if (j.rejoin())
        return Fail(s.id, rid, roompb::ROOM_REJOINER_NOT_FOUND, "no seat of this user in the room");
    if (!room.open) return Fail(s.id, rid, roompb::ROOM_GAME_CLOSED, "the room is closed");
    // Full counts inactive members too: with 4 seats, 3 active members and 1 inactive one leave no
    // place for a newcomer.
    if (room.Full()) return Fail(s.id, rid, roompb::ROOM_GAME_FULL, "the room is full");
    // Left only after the last refusal, so that a failed join keeps the session in the lobby.
    if (s.inLobby) LeaveLobby(s, false);
    Seat(s, room, rid, false, j.nick_name());
}

// No try is spent here, since the client names no room and so cannot probe for names.
void RoomCore::JoinRandom(RoomSession& s, std::uint32_t rid, const roompb::JoinRandomRoom& j) {
    std::string problem = CheckProperties(j.expected_properties());
    if (problem.empty()) problem = CheckNickName(j.nick_name());
    if (problem.empty() &&
        (j.expected_max_players() < 0 || j.expected_max_players() > config_.maxMembersPerRoom))
        problem = "expected maximum players is out of range";
    if (!problem.empty()) return Fail(s.id, rid, roompb::ROOM_INVALID_PARAMS, problem);
    if (directory_) {
        roompb::RoomClientFrame asked;
        *asked.mutable_join_random_room() = j;
        s.asking = true;
        return directory_->ClaimRandom(s.partition->key, s.userId, j,
                                       [this, id = s.id, rid, asked](RoomDirectory::Placed placed) {
                                           OnPlaced(id, rid, asked, placed, lastNowMs_);
                                       });
    }
    HostedRoom* room = FindRandom(s, j);
    if (!room) return Fail(s.id, rid, roompb::ROOM_NO_RANDOM_MATCH_FOUND, "no open room matches");
    if (s.inLobby) LeaveLobby(s, false);
    Seat(s, *room, rid, false, j.nick_name());
}

// The room with this exact name, hidden or not, described as the lobby would list it. Each
// look-up spends a try at a room name, as a join by name does.
void RoomCore::FindRoom(RoomSession& s, std::uint32_t rid, const roompb::FindRoom& f,
                        std::int64_t nowMs) {
    if (std::string problem = CheckRoomName(f.name()); !problem.empty())
        return Fail(s.id, rid, roompb::ROOM_INVALID_PARAMS, problem);
    if (!TakeCodeTry(s, nowMs))
        return Fail(s.id, rid, roompb::ROOM_TOO_MANY_CODE_TRIES,
                    "too many room names tried; wait a little");
    auto it = s.partition->rooms.find(f.name());
    // The directory is asked only when this node has no such room. The session is not marked as
    // asking, because a look-up claims no seat.
    if (it == s.partition->rooms.end() && directory_) {
        return directory_->FindRoom(s.partition->key, f.name(),
                                    [this, id = s.id, rid](std::optional<roompb::RoomInfo> info) {
                                        // The session may have closed while the directory was
                                        // being asked.
                                        if (!FindSession(id)) return;
                                        if (!info)
                                            return Fail(id, rid, roompb::ROOM_GAME_DOES_NOT_EXIST,
                                                        "no room with this name");
                                        roompb::RoomServerFrame found;
                                        found.mutable_room_found()->set_request_id(rid);
                                        *found.mutable_room_found()->mutable_room() =
                                            std::move(*info);
                                        Send(id, found);
                                    });
    }
    if (it == s.partition->rooms.end())
        return Fail(s.id, rid, roompb::ROOM_GAME_DOES_NOT_EXIST, "no room with this name");
    roompb::RoomServerFrame found;
    found.mutable_room_found()->set_request_id(rid);
    FillInfo(*it->second, *found.mutable_room_found()->mutable_room());
    Send(s.id, found);
}

// A new member: the next actor number, announced to the others.
void RoomCore::Seat(RoomSession& s, HostedRoom& room, std::uint32_t rid, bool created,
                    const std::string& asked) {
    const std::string nickName = NickName(s, asked);
    s.nickName = nickName;
    RoomMember m;
    // Numbers only go up, which keeps members ordered by actor as they are appended: after actors
    // 1, 2 and 3 have joined and 2 has left, the next one is 4.
    m.actor = room.nextActor++;
    m.userId = s.userId;
    m.nickName = nickName;
    m.session = s.id;
    room.members.push_back(m);
    s.room = &room;
    s.actor = m.actor;
    // The role is vacant in a new room or when no member was active. Nobody else is there to be
    // told, and the newcomer learns it from the room state in its reply.
    if (room.masterActor == 0) room.masterActor = m.actor;
    // Stops the empty-room countdown, which ExpireRoom runs only from a value of 0 or more.
    room.emptySinceMs = -1;

    roompb::RoomServerFrame entered;
    // Receiver 0 stands for nobody in particular, so the user id goes out only if the room
    // publishes user ids.
    FillMember(room, room.members.back(), 0, *entered.mutable_player_entered()->mutable_member());
    SendToActive(room, s.id, entered);
    roompb::RoomServerFrame joined;
    auto* j = joined.mutable_joined_room();
    j->set_request_id(rid);
    j->set_created(created);
    j->set_actor(s.actor);
    // Filled after the member was added, so the reply lists the newcomer itself, with its own user
    // id.
    FillState(room, s.id, *j->mutable_room());
    Send(s.id, joined);
    LobbyChanged(room);
}

// A member back in its seat with its actor number. A seat still held by another session of the
// same user (a device that reconnected before its old link timed out) moves to the new session.
void RoomCore::Reseat(RoomSession& s, HostedRoom& room, RoomMember& m, std::uint32_t rid,
                      const std::string& asked, std::int64_t nowMs) {
    const std::string nickName = NickName(s, asked);
    // Read before m.session is overwritten below, since activity is nothing more than a session
    // other than 0.
    const bool wasActive = m.active();
    if (wasActive) {
        if (RoomSession* old = FindSession(m.session)) {
            // The old session is cut loose from the room before it is dropped, so that dropping it
            // finds no seat to give up. The member m lives inside room.members, and erasing it
            // there would leave the reference dangling.
            old->room = nullptr;
            old->actor = 0;
            Drop(*old, roompb::REASON_SERVER_LOGIC,
                 "the same user took this seat from another connection", nowMs);
        }
    }
    s.nickName = nickName;
    m.nickName = nickName;
    m.session = s.id;
    m.inactiveSinceMs = 0;
    s.room = &room;
    s.actor = m.actor;
    if (room.masterActor == 0) room.masterActor = m.actor;
    room.emptySinceMs = -1;
    // When the seat passes from one live session to another, the other members have seen this
    // actor as active all along, so only a return from inactivity is announced.
    if (!wasActive) {
        roompb::RoomServerFrame entered;
        FillMember(room, m, 0, *entered.mutable_player_entered()->mutable_member());
        SendToActive(room, s.id, entered);
    }
    roompb::RoomServerFrame joined;
    auto* j = joined.mutable_joined_room();
    j->set_request_id(rid);
    j->set_actor(m.actor);
    FillState(room, s.id, *j->mutable_room());
    Send(s.id, joined);
    log_->debug("rooms: '{}' back in '{}' as actor {}", s.userId, room.name, m.actor);
}

// The session must be in a room. The steps run in a fixed order: detach the session, change the
// member, tell the others, pass on the master role, note emptiness, and let the room expire last.
void RoomCore::Unseat(RoomSession& s, bool becomeInactive, std::int64_t nowMs) {
    HostedRoom& room = *s.room;
    const int actor = s.actor;
    // Cleared before the search, so the session is detached even if its member is no longer
    // listed.
    s.room = nullptr;
    s.actor = 0;
    auto it = std::find_if(room.members.begin(), room.members.end(),
                           [&](const RoomMember& m) { return m.actor == actor; });
    if (it == room.members.end()) return;
    // With a playerTtlMs of 0 no seat is kept, so even a member that asked to become inactive is
    // erased and reported as gone for good.
    const bool inactive = becomeInactive && room.playerTtlMs != 0;
    if (inactive) {
        it->session = 0;
        it->inactiveSinceMs = nowMs;
    } else {
        room.members.erase(it);
    }
    roompb::RoomServerFrame left;
    left.mutable_player_left()->set_actor(actor);
    left.mutable_player_left()->set_inactive(inactive);
    SendToActive(room, 0, left);
    MoveMasterIfGone(room);
    // Keeps the first moment of emptiness: a later call on a room that is already empty must not
    // restart the countdown.
    if (room.ActiveCount() == 0 && room.emptySinceMs < 0) room.emptySinceMs = nowMs;
    LobbyChanged(room);
    // Must stay the last step, because the room may be destroyed in it. With an emptyRoomTtlMs of
    // 0 this happens at once, as 0 ms since nowMs already reaches the limit.
    ExpireRoom(room, nowMs);
}

// The master is the lowest-numbered active member; it moves only when the master goes.
void RoomCore::MoveMasterIfGone(HostedRoom& room) {
    const RoomMember* master = room.FindActor(room.masterActor);
    // A former master gets no role back on return: if actor 1 goes inactive and 2 takes over, 2
    // stays master when 1 comes back.
    if (master && master->active()) return;
    room.masterActor = room.LowestActiveActor();
    // Nobody is active to be told; the next member through Seat or Reseat takes the role.
    if (room.masterActor == 0) return;
    roompb::RoomServerFrame f;
    f.mutable_master_changed()->set_master_actor(room.masterActor);
    SendToActive(room, 0, f);
}

// Drops inactive members past the player time-to-live, and the room past its empty-room
// time-to-live. The room may be gone afterwards.
void RoomCore::ExpireRoom(HostedRoom& room, std::int64_t nowMs) {
    // Only a positive time-to-live runs out here. With 10000, a member inactive since 5000 is
    // dropped by the first call at 15000 or later.
    if (room.playerTtlMs > 0) {
        // Collected first, because erasing from the vector would invalidate the loop over it. The
        // master role needs no care here: only inactive members are dropped, and Unseat has
        // already moved the role off them.
        std::vector<int> gone;
        for (const auto& m : room.members)
            if (!m.active() && nowMs - m.inactiveSinceMs >= room.playerTtlMs)
                gone.push_back(m.actor);
        for (int actor : gone) {
            std::erase_if(room.members, [&](const RoomMember& m) { return m.actor == actor; });
            roompb::RoomServerFrame f;
            f.mutable_player_left()->set_actor(actor);
            SendToActive(room, 0, f);
        }
        if (!gone.empty()) LobbyChanged(room);
    }
    // Inactive seats do not keep a room alive: if it empties at 1000 with an emptyRoomTtlMs of
    // 5000, it goes at 6000 even if its players could have returned for longer.
    if (room.emptySinceMs >= 0 && nowMs - room.emptySinceMs >= room.emptyRoomTtlMs)
        RemoveRoom(room);
}

void RoomCore::RemoveRoom(HostedRoom& room) {
    RoomPartition& p = *room.partition;
    log_->info("rooms: '{}' removed", room.name);
    // The names are copied into the change sets while the room still exists, so the removal can be
    // reported after it is gone.
    p.lobbyChanges.insert(room.name);
    if (directory_) p.directoryChanges.insert(room.name);
    p.byAge.erase(room.order);
    --roomCount_;
    // The creator's record may be missing by now, and the test for more than 0 keeps the count
    // from going negative.
    if (auto it = users_.find(room.creator); it != users_.end() && it->second.rooms > 0) {
        --it->second.rooms;
        NoteIfIdle(it->first, it->second);
    }
    p.rooms.erase(room.name);  // `room` is gone from here on
}

void RoomCore::ScanRooms(std::int64_t nowMs) {
    // Gathered first, since ExpireRoom may erase a room from the byAge map being walked. Each call
    // removes at most the room it is given, so the other pointers stay good.
    std::vector<HostedRoom*> watch;
    for (auto& [key, p] : partitions_)
        for (auto& [order, room] : p->byAge)
            if (room->emptySinceMs >= 0 ||
                room->ActiveCount() != static_cast<int>(room->members.size()))
                watch.push_back(room);
    for (HostedRoom* room : watch)
        ExpireRoom(*room, nowMs);
}

// Unique within the partition; drawn from the core's seed so that simulations repeat.
std::string RoomCore::NewRoomName(const RoomPartition& p) {
    for (;;) {
        const std::uint64_t z = prng::SplitMix64(nameState_);
        // "room-", 16 hex digits and the closing zero take 22 bytes. A draw of 255 gives
        // "room-00000000000000ff".
        char buf[24];
        std::snprintf(buf, sizeof buf, "room-%016llx", static_cast<unsigned long long>(z));
        if (!p.rooms.count(buf)) return buf;
    }
}

bool RoomCore::HasSeat(std::string_view userId, std::string_view roomName) const {
    for (const auto& [key, p] : partitions_) {
        auto it = p->rooms.find(std::string(roomName));
        // The same name may exist in several partitions, so a miss in one does not end the search.
        // Inactive members count as seated.
        if (it == p->rooms.end()) continue;
        const auto& members = it->second->members;
        if (std::any_of(members.begin(), members.end(),
                        [&](const RoomMember& m) { return m.userId == userId; }))
            return true;
    }
    return false;
}

std::string RoomCore::NickName(const RoomSession& s, const std::string& asked) const {
    return config_.nickNamesAreUserIds ? s.userId : asked;
}

void RoomCore::FillMember(const HostedRoom& room, const RoomMember& m, SessionId receiver,
                          roompb::Member& out) const {
    out.set_actor(m.actor);
    out.set_nick_name(m.nickName);
    // An inactive member has session 0. Without the test for receiver 0, a message meant for
    // everyone would match it and give away its user id in a room that keeps user ids private.
    if (room.publishUserId || (receiver != 0 && m.session == receiver)) out.set_user_id(m.userId);
    out.set_inactive(!m.active());
}

void RoomCore::FillState(const HostedRoom& room, SessionId receiver, roompb::RoomState& out) const {
    out.set_name(room.name);
    *out.mutable_properties() = room.properties;
    // The maximum as asked, not seatLimit, so a 0 reaches the client as 0.
    out.set_max_players(room.maxPlayers);
    out.set_player_ttl_ms(room.playerTtlMs);
    out.set_empty_room_ttl_ms(room.emptyRoomTtlMs);
    out.set_publish_user_id(room.publishUserId);
    out.set_is_open(room.open);
    out.set_is_visible(room.visible);
    for (const auto& name : room.lobbyProperties)
        out.add_lobby_properties(name);
    for (const auto& m : room.members)
        FillMember(room, m, receiver, *out.add_members());
    out.set_master_actor(room.masterActor);
}

}  // namespace tumbora::server
