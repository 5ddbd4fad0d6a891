// The default lobby: the whole room list on joining, then what changed, and the matching of
// join-random requests against the rooms the lobby lists.
#include <algorithm>

#include "server/room/RoomChecks.hpp"
#include "server/room/RoomCore.hpp"

namespace tumbora::server {

void RoomCore::JoinLobby(RoomSession& s) {
    if (s.inLobby) return;  // already there: nothing new to tell
    RoomPartition& p = *s.partition;
    s.inLobby = true;
    p.lobby.push_back(s.id);
    roompb::RoomServerFrame joined;
    joined.mutable_lobby_joined();
    Send(s.id, joined);
    if (!directory_) return SendRoomList(s, {});
    // In a cluster the whole list is the directory's: this node's rooms and the others'.
    directory_->ListRooms(p.key, config_.maxListedRooms,
                          [this, id = s.id](std::vector<RoomDirectory::ListedRoom> listed) {
                              RoomSession* again = FindSession(id);
                              if (again && again->inLobby) SendRoomList(*again, listed);
                          });
}

// The full list: this node's listable rooms, oldest first, then the other nodes' (`others`),
// within the lobby's room and byte budgets. What this node heard of another node's room is
// newer than the directory's answer, which was read before the answer came.
void RoomCore::SendRoomList(RoomSession& s, const std::vector<RoomDirectory::ListedRoom>& others) {
    RoomPartition& p = *s.partition;
    roompb::RoomServerFrame list;
    auto* l = list.mutable_room_list();
    l->set_full(true);
    std::size_t bytes = 0;
    auto add = [&](roompb::RoomInfo info) {
        if (static_cast<std::size_t>(l->rooms_size()) >= config_.maxListedRooms) return false;
        bytes += info.ByteSizeLong();
        if (bytes > config_.lobbyFrameBudgetBytes) return false;
        *l->add_rooms() = std::move(info);
        return true;
    };
    bool room = true;
    for (const auto& [order, hosted] : p.byAge) {
        if (!hosted->Listable()) continue;
        roompb::RoomInfo info;
        FillInfo(*hosted, info);
        if (!(room = add(std::move(info)))) break;
    }
    for (const auto& [node, info] : others) {
        if (!room) break;
        const std::string& name = info.name();
        if (name.empty() || p.rooms.count(name)) continue;  // this node's own, listed above
        auto [it, unheard] = p.others.try_emplace(name);
        if (unheard) it->second = {node, info, true, 0};
        if (!it->second.listed) continue;  // it went since the directory was read
        if ((room = add(it->second.info))) p.listed.insert(name);
    }
    Send(s.id, list);
}

void RoomCore::OtherNodeRoomChanged(const std::string& node, const std::string& partition,
                                    const roompb::RoomInfo& info, bool listed) {
    const auto found = partitions_.find(partition);
    if (found == partitions_.end() || info.name().empty()) return;
    RoomPartition& p = *found->second;
    const std::string& name = info.name();
    if (listed) {
        p.others[name] = {node, info, true, 0};
        p.lobbyChanges.insert(name);
        return;
    }
    auto it = p.others.find(name);
    // A room of that name another node lists now is not the one that went.
    if (it == p.others.end() || (it->second.listed && it->second.node != node)) return;
    OtherNodeRoomGone(p, it->second, name);
}

void RoomCore::OtherNodesGone(const std::vector<std::string>& nodes) {
    for (auto& [key, p] : partitions_)
        for (auto& [name, room] : p->others)
            if (room.listed && std::find(nodes.begin(), nodes.end(), room.node) != nodes.end())
                OtherNodeRoomGone(*p, room, name);
}

void RoomCore::OtherNodeRoomGone(RoomPartition& p, OtherNodeRoom& room, const std::string& name) {
    if (room.listed) p.lobbyChanges.insert(name);
    room.listed = false;
    room.info.Clear();
    room.heardMs = lastNowMs_;
    p.othersGone.emplace_back(lastNowMs_, name);
}

// Longer than a directory answer takes, so no full list read before a room went brings it back.
constexpr std::int64_t kKeepGoneOtherRoomMs = 30000;

void RoomCore::ForgetGoneOthers(std::int64_t nowMs) {
    for (auto& [key, p] : partitions_) {
        auto& gone = p->othersGone;
        while (!gone.empty() && gone.front().first + kKeepGoneOtherRoomMs <= nowMs) {
            const auto it = p->others.find(gone.front().second);
            if (it != p->others.end() && !it->second.listed &&
                it->second.heardMs == gone.front().first)
                p->others.erase(it);
            gone.pop_front();
        }
    }
}

void RoomCore::LeaveLobby(RoomSession& s, bool tell) {
    if (!s.inLobby) return;
    s.inLobby = false;
    std::erase(s.partition->lobby, s.id);
    if (!tell) return;  // joining a room leaves the lobby without a word
    roompb::RoomServerFrame left;
    left.mutable_lobby_left();
    Send(s.id, left);
}

// Changes are gathered and sent at the next tick, one update for many changes.
void RoomCore::LobbyChanged(const HostedRoom& room) {
    room.partition->lobbyChanges.insert(room.name);
    if (directory_) room.partition->directoryChanges.insert(room.name);
}

void RoomCore::ReportToDirectory() {
    for (auto& [key, p] : partitions_) {
        for (const auto& name : p->directoryChanges) {
            auto it = p->rooms.find(name);
            if (it == p->rooms.end()) {
                directory_->RoomRemoved(p->key, name);
                continue;
            }
            roompb::RoomInfo info;
            FillInfo(*it->second, info);
            directory_->RoomChanged(p->key, *it->second, info,
                                    it->second->Listable() && !directory_->Draining());
        }
        p->directoryChanges.clear();
    }
}

void RoomCore::ReportAllRooms() {
    if (!directory_) return;
    for (auto& [key, p] : partitions_)
        for (const auto& [name, room] : p->rooms)
            p->directoryChanges.insert(name);
}

void RoomCore::FlushLobby(RoomPartition& p) {
    roompb::RoomServerFrame update;
    auto* l = update.mutable_room_list();
    std::size_t bytes = 0;
    auto send = [&] {
        if (l->rooms_size() > 0 && !p.lobby.empty()) outbox_.Deliver(p.lobby, update);
        l->clear_rooms();
        bytes = 0;
    };
    for (const auto& name : p.lobbyChanges) {
        if (bytes > config_.lobbyFrameBudgetBytes) send();
        auto it = p.rooms.find(name);
        const HostedRoom* room = it == p.rooms.end() ? nullptr : it->second.get();
        // Another node's room, unless this node has one of that name.
        const OtherNodeRoom* other = nullptr;
        if (!room)
            if (auto o = p.others.find(name); o != p.others.end() && o->second.listed)
                other = &o->second;
        if (room && room->Listable()) {
            FillInfo(*room, *l->add_rooms());
            p.listed.insert(name);
        } else if (other) {
            *l->add_rooms() = other->info;
            p.listed.insert(name);
        } else if (p.listed.erase(name)) {
            auto* info = l->add_rooms();
            if (room) FillInfo(*room, *info);
            info->set_name(name);
            info->set_removed(true);
        } else {
            continue;
        }
        bytes += l->rooms(l->rooms_size() - 1).ByteSizeLong();
    }
    p.lobbyChanges.clear();
    send();
}

void RoomCore::FillInfo(const HostedRoom& room, roompb::RoomInfo& out) {
    out.set_name(room.name);
    for (const auto& key : room.lobbyProperties)
        if (auto it = room.properties.find(key); it != room.properties.end())
            (*out.mutable_properties())[key] = it->second;
    out.set_is_open(room.open);
    out.set_is_visible(room.visible);
    out.set_player_count(static_cast<int>(room.members.size()));
    out.set_max_players(room.maxPlayers);
}

// The oldest open, visible, not full room whose lobby-listed properties hold every expected
// value. Rooms where the user already has a seat are left out: it comes back by rejoining.
HostedRoom* RoomCore::FindRandom(const RoomSession& s, const roompb::JoinRandomRoom& j) {
    for (auto& entry : s.partition->byAge) {
        HostedRoom* room = entry.second;
        if (!room->Listable()) continue;
        if (j.expected_max_players() != 0 && room->maxPlayers != j.expected_max_players()) continue;
        if (room->FindUser(s.userId)) continue;
        const bool matches = std::all_of(
            j.expected_properties().begin(), j.expected_properties().end(),
            [&](const auto& expected) {
                const auto& keys = room->lobbyProperties;
                if (std::find(keys.begin(), keys.end(), expected.first) == keys.end()) return false;
                auto it = room->properties.find(expected.first);
                return it != room->properties.end() && SameValue(it->second, expected.second);
            });
        if (matches) return room;
    }
    return nullptr;
}

}  // namespace tumbora::server
