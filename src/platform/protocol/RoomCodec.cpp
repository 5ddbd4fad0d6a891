/*
 * Turns link bytes into protobuf room frames and back, and gives room errors fixed names. Both
 * decoders share one template, which holds the input to the limit of its direction before parsing
 * and returns nothing on either failure. The first input within its limit also installs the
 * protobuf log handler. The encoders apply no limit, so a frame too large for the decoder still
 * encodes.
 */
#include "platform/protocol/RoomCodec.hpp"

#include <google/protobuf/stubs/logging.h>

#include <cstdio>

namespace tumbora::protocol {
namespace {

// A text field that is not UTF-8 fails the parse, which is what we want, but protobuf also
// writes an error line for it: outside input must not be able to fill the logs, so the library's
// own non-fatal diagnostics are dropped.
void QuietProtobufDiagnostics() {
    // The static's initializer runs once, even when several threads decode their first frame
    // together. The handler belongs to the whole process, so it also drops the non-fatal messages
    // of any other code using the same protobuf library.
    static const bool once = [] {
        google::protobuf::SetLogHandler(
            [](google::protobuf::LogLevel level, const char*, int, const std::string& message) {
                if (level == google::protobuf::LOGLEVEL_FATAL)
                    std::fprintf(stderr, "%s\n", message.c_str());
            });
        return true;
    }();
    (void)once;
}

template <class Frame>
std::optional<Frame> Decode(std::string_view bytes, std::size_t limit) {
    // Comes before the parse, so an oversized input costs no parsing work, and it keeps the size
    // well within int for the cast below: the larger limit is 4,194,304 bytes. A frame of exactly
    // `limit` bytes is accepted.
    if (bytes.size() > limit) return std::nullopt;
    QuietProtobufDiagnostics();
    Frame frame;
    if (!frame.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return std::nullopt;
    return frame;
}

}  // namespace

std::optional<room::RoomClientFrame> DecodeRoomClientFrame(std::string_view bytes) {
    return Decode<room::RoomClientFrame>(bytes, RoomLimits::kMaxClientFrameBytes);
}

std::optional<room::RoomServerFrame> DecodeRoomServerFrame(std::string_view bytes) {
    return Decode<room::RoomServerFrame>(bytes, RoomLimits::kMaxServerFrameBytes);
}

std::string EncodeRoomFrame(const room::RoomClientFrame& frame) {
    return frame.SerializeAsString();
}
std::string EncodeRoomFrame(const room::RoomServerFrame& frame) {
    return frame.SerializeAsString();
}

// The names are string literals, so the returned view stays valid for the life of the program.
std::string_view RoomErrorName(room::RoomError error) {
    switch (error) {
        case room::ROOM_OK:
            return "Ok";
        case room::ROOM_MALFORMED_REQUEST:
            return "MalformedRequest";
        case room::ROOM_OPERATION_NOT_ALLOWED:
            return "OperationNotAllowed";
        case room::ROOM_INVALID_PARAMS:
            return "InvalidParams";
        case room::ROOM_GAME_DOES_NOT_EXIST:
            return "GameDoesNotExist";
        case room::ROOM_GAME_FULL:
            return "GameFull";
        case room::ROOM_GAME_CLOSED:
            return "GameClosed";
        case room::ROOM_GAME_ID_ALREADY_EXISTS:
            return "GameIdAlreadyExists";
        case room::ROOM_NO_RANDOM_MATCH_FOUND:
            return "NoRandomMatchFound";
        case room::ROOM_REJOINER_NOT_FOUND:
            return "RejoinerNotFound";
        case room::ROOM_CONTENT_TOO_LARGE:
            return "ContentTooLarge";
        case room::ROOM_TOO_MANY_EVENTS:
            return "TooManyEvents";
        case room::ROOM_ROOM_LIMIT_REACHED:
            return "RoomLimitReached";
        case room::ROOM_NOT_IN_ROOM:
            return "NotInRoom";
        case room::ROOM_TOO_MANY_REQUESTS:
            return "TooManyRequests";
        case room::ROOM_TOO_MANY_CODE_TRIES:
            return "TooManyCodeTries";
        // Also takes numbers that have no case above; an error added to the enum is logged as
        // "Unknown" until it gets one.
        default:
            return "Unknown";
    }
}

}  // namespace tumbora::protocol
