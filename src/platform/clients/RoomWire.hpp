#pragma once
// Between the room service's wire frames and the types the game sees.
#include "platform/protocol/room.pb.h"
#include "platform/services/RoomTypes.hpp"

namespace tumbora::clients {

namespace roompb = protocol::room;

using WireProperties = google::protobuf::Map<std::string, roompb::PropertyValue>;

void ToWire(const services::Hashtable& from, WireProperties& to);
services::Hashtable FromWire(const WireProperties& from);
void ToWire(const services::RoomOptions& from, roompb::RoomOptions& to);
void ToWire(const services::EventContent& from, roompb::RaiseEvent& to);
services::EventContent ContentOf(const roompb::EventData& from);
services::RoomInfo FromWire(const roompb::RoomInfo& from);
services::Player FromWire(const roompb::Member& from, int localActor);
// The room with its players; IsLocal and IsMasterClient are set from the actor numbers.
services::Room FromWire(const roompb::RoomState& from, int localActor);

}  // namespace tumbora::clients
