/*
 * Converts room data both ways between protobuf messages and the plain structs and variants the
 * game uses. ToWire writes into a message the caller supplies, while FromWire and ContentOf build
 * and return a new value. The larger conversions lean on the smaller ones: custom properties go
 * through the property-map overloads and room members through the Member overload. The functions
 * keep no state, so they can be called in any order.
 */
#include "platform/clients/RoomWire.hpp"

namespace tumbora::clients {

// Adds to what `to` already holds: an equal key is overwritten and other keys stay. A value that
// is neither an int32 nor a string would make std::get throw std::bad_variant_access.
void ToWire(const services::Hashtable& from, WireProperties& to) {
    for (const auto& [key, value] : from) {
        roompb::PropertyValue v;
        if (const auto* i = std::get_if<std::int32_t>(&value))
            v.set_int_value(*i);
        else
            v.set_text_value(std::get<std::string>(value));
        to[key] = std::move(v);
    }
}

services::Hashtable FromWire(const WireProperties& from) {
    services::Hashtable to;
    for (const auto& [key, value] : from) {
        // A value with neither case set is left out, so the result can have fewer keys than the
        // message.
        if (value.value_case() == roompb::PropertyValue::kIntValue)
            to[key] = value.int_value();
        else if (value.value_case() == roompb::PropertyValue::kTextValue)
            to[key] = value.text_value();
    }
    return to;
}

void ToWire(const services::RoomOptions& from, roompb::RoomOptions& to) {
    to.set_max_players(from.MaxPlayers);
    to.set_player_ttl_ms(from.PlayerTtl);
    to.set_empty_room_ttl_ms(from.EmptyRoomTtl);
    to.set_publish_user_id(from.PublishUserId);
    to.set_is_open(from.IsOpen);
    to.set_is_visible(from.IsVisible);
    ToWire(from.CustomRoomProperties, *to.mutable_custom_properties());
    // Names are appended, so a message that already lists some keeps them in front.
    for (const auto& name : from.CustomRoomPropertiesForLobby)
        to.add_lobby_properties(name);
}

void ToWire(const services::EventContent& from, roompb::RaiseEvent& to) {
    if (const auto* i = std::get_if<std::int32_t>(&from))
        to.set_int_content(*i);
    else if (const auto* s = std::get_if<std::string>(&from))
        to.set_text_content(*s);
}

services::EventContent ContentOf(const roompb::EventData& from) {
    switch (from.content_case()) {
        case roompb::EventData::kIntContent:
            return from.int_content();
        case roompb::EventData::kTextContent:
            return from.text_content();
        // Content that is unset, or of a case not handled above, becomes the empty alternative.
        default:
            return std::monostate{};
    }
}

services::RoomInfo FromWire(const roompb::RoomInfo& from) {
    services::RoomInfo to;
    to.Name = from.name();
    to.CustomProperties = FromWire(from.properties());
    to.IsOpen = from.is_open();
    to.IsVisible = from.is_visible();
    to.PlayerCount = from.player_count();
    to.MaxPlayers = from.max_players();
    to.RemovedFromList = from.removed();
    return to;
}

services::Player FromWire(const roompb::Member& from, int localActor) {
    services::Player to;
    to.ActorNumber = from.actor();
    to.NickName = from.nick_name();
    to.UserId = from.user_id();
    to.IsInactive = from.inactive();
    to.IsLocal = from.actor() == localActor;
    return to;
}

services::Room FromWire(const roompb::RoomState& from, int localActor) {
    services::Room to;
    to.Name = from.name();
    to.CustomProperties = FromWire(from.properties());
    to.MaxPlayers = from.max_players();
    to.PlayerTtl = from.player_ttl_ms();
    to.EmptyRoomTtl = from.empty_room_ttl_ms();
    to.PublishUserId = from.publish_user_id();
    to.IsOpen = from.is_open();
    to.IsVisible = from.is_visible();
    to.PropertiesListedInLobby.assign(from.lobby_properties().begin(),
                                      from.lobby_properties().end());
    to.MasterClientId = from.master_actor();
    for (const auto& m : from.members()) {
        auto p = FromWire(m, localActor);
        // The member conversion is not given the master, so the flag is set here. With
        // master_actor 1 and localActor 3, player 1 gets IsMasterClient and player 3 gets IsLocal.
        p.IsMasterClient = p.ActorNumber == to.MasterClientId;
        to.Players[p.ActorNumber] = std::move(p);
    }
    return to;
}

}  // namespace tumbora::clients
