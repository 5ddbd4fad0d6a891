#pragma once
// Checks of what clients ask for. Each returns an empty text when the value is acceptable, or
// what is wrong with it, for the error message of the refusal.
#include <string>
#include <string_view>

#include "server/room/RoomModel.hpp"

namespace tumbora::server {

std::string CheckIdentifier(std::string_view what, std::string_view value, std::size_t maxBytes,
                            bool mayBeEmpty);
std::string CheckRoomName(std::string_view name);
std::string CheckNickName(std::string_view nick);
std::string CheckProperties(const RoomProperties& properties);
std::string CheckLobbyProperties(const google::protobuf::RepeatedPtrField<std::string>& names);
std::string CheckRoomOptions(const roompb::RoomOptions& options, int maxMembers, int maxPlayerTtlMs,
                             int maxEmptyRoomTtlMs);

bool SameValue(const roompb::PropertyValue& a, const roompb::PropertyValue& b);

}  // namespace tumbora::server
