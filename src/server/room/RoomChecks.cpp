/*
 * Validates names, property maps and room options that clients send, against RoomLimits and maxima
 * given by the caller. The checks build on each other: names and property keys go through
 * CheckIdentifier, and the room options end with the property and lobby checks. The first problem
 * found is returned as text and stops the rest; an empty text means the value passed. Nothing is
 * changed or stored.
 */
#include "server/room/RoomChecks.hpp"

#include <algorithm>

#include "platform/protocol/RoomCodec.hpp"

namespace tumbora::server {
namespace {

using protocol::RoomLimits;

// Control characters make names unreadable in logs and lists; everything else (UTF-8 is
// guaranteed by the decoder) is allowed.
bool HasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // count as below 0x20 without this cast.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

std::string TooLong(std::string_view what, std::size_t max) {
    return std::string(what) + " is longer than " + std::to_string(max) + " bytes";
}

}  // namespace

std::string CheckIdentifier(std::string_view what, std::string_view value, std::size_t maxBytes,
                            bool mayBeEmpty) {
    // An empty value that is allowed passes the two checks below as well, so it ends as accepted.
    if (value.empty() && !mayBeEmpty) return std::string(what) + " is empty";
    if (value.size() > maxBytes) return TooLong(what, maxBytes);
    if (HasControl(value)) return std::string(what) + " has control characters";
    return {};
}

std::string CheckRoomName(std::string_view name) {
    return CheckIdentifier("room name", name, RoomLimits::kMaxRoomNameBytes, false);
}

std::string CheckNickName(std::string_view nick) {
    return CheckIdentifier("nick name", nick, RoomLimits::kMaxNickNameBytes, true);
}

std::string CheckProperties(const RoomProperties& properties) {
    if (properties.size() > RoomLimits::kMaxProperties)
        return "more than " + std::to_string(RoomLimits::kMaxProperties) + " properties";
    // Counts key bytes and text bytes; an integer costs only its key. With "map" = "desert" and
    // "round" = 3 the total is 3 + 6 + 5 = 14.
    std::size_t total = 0;
    for (const auto& [key, value] : properties) {
        if (auto e = CheckIdentifier("property name", key, RoomLimits::kMaxPropertyKeyBytes, false);
            !e.empty())
            return e;
        total += key.size();
        switch (value.value_case()) {
            case roompb::PropertyValue::kIntValue:
                break;
            case roompb::PropertyValue::kTextValue:
                if (value.text_value().size() > RoomLimits::kMaxPropertyTextBytes)
                    return TooLong("property '" + key + "'", RoomLimits::kMaxPropertyTextBytes);
                total += value.text_value().size();
                break;
            default:
                // A property whose value was never set is refused here, so accepted properties
                // hold an integer or a text.
                return "property '" + key + "' has no value";
        }
    }
    if (total > RoomLimits::kMaxPropertiesBytes)
        return TooLong("the properties", RoomLimits::kMaxPropertiesBytes);
    return {};
}

std::string CheckLobbyProperties(const google::protobuf::RepeatedPtrField<std::string>& names) {
    // size() is a signed int in protobuf, hence the cast before comparing it with the limit.
    if (static_cast<std::size_t>(names.size()) > RoomLimits::kMaxProperties)
        return "more than " + std::to_string(RoomLimits::kMaxProperties) + " lobby properties";
    for (const auto& name : names)
        if (auto e = CheckIdentifier("lobby property name", name, RoomLimits::kMaxPropertyKeyBytes,
                                     false);
            !e.empty())
            return e;
    return {};
}

std::string CheckRoomOptions(const roompb::RoomOptions& o, int maxMembers, int maxPlayerTtlMs,
                             int maxEmptyRoomTtlMs) {
    if (o.max_players() < 0 || o.max_players() > maxMembers)
        return "maximum players must be 0 to " + std::to_string(maxMembers);
    // Unlike the other two ranges this one starts at -1, so -1 passes and -2 is refused.
    if (o.player_ttl_ms() < -1 || o.player_ttl_ms() > maxPlayerTtlMs)
        return "player time-to-live must be -1 to " + std::to_string(maxPlayerTtlMs) + " ms";
    if (o.empty_room_ttl_ms() < 0 || o.empty_room_ttl_ms() > maxEmptyRoomTtlMs)
        return "empty-room time-to-live must be 0 to " + std::to_string(maxEmptyRoomTtlMs) + " ms";
    if (auto e = CheckProperties(o.custom_properties()); !e.empty()) return e;
    return CheckLobbyProperties(o.lobby_properties());
}

bool SameValue(const roompb::PropertyValue& a, const roompb::PropertyValue& b) {
    if (a.value_case() != b.value_case()) return false;
    switch (a.value_case()) {
        case roompb::PropertyValue::kIntValue:
            return a.int_value() == b.int_value();
        case roompb::PropertyValue::kTextValue:
            return a.text_value() == b.text_value();
        default:
            // The cases are equal here, so two values that are both unset count as the same.
            return true;
    }
}

}  // namespace tumbora::server
