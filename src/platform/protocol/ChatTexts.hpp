#pragma once
// The texts of the chat service's private messages: the play invitation and the video
// invitation, one parser and one formatter each, as RoomEvents does for room events.
//
//   play invitation   "INVITE_TO_PLAY_PRIVATE;" + name + ";" + stake + ";" + room
//   video invitation  "INVITE_TO_SHARE_VIDEO;" + name + ";" + text
//
// Fields join with ";" without escaping, and the name is whatever the player chose, so it may
// hold ";" or ",". Everything after the name has a fixed number of fields that never hold ";",
// so the parser takes those from the end and the name is what lies between the keyword and
// them: a name never shifts the stake or the room. A formatter refuses what would not read back
// as itself (a room or text holding ";", a stake that is not a whole number of 0 or more).
//
// Who sent a message is never in the text: it is the sender the chat service stamped, and the
// name only labels the dialog.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tumbora::protocol {

inline constexpr std::string_view kPlayInvitationKeyword = "INVITE_TO_PLAY_PRIVATE";
inline constexpr std::string_view kVideoInvitationKeyword = "INVITE_TO_SHARE_VIDEO";

struct PlayInvitation {
    std::string name;  // the sender's display name, as it chose it
    int stake = 0;     // coins each seat pays
    std::string room;  // the private room's name
    bool operator==(const PlayInvitation&) const = default;
};

struct VideoInvitation {
    std::string name;
    std::string text;  // the caller's words
    bool operator==(const VideoInvitation&) const = default;
};

// A message that is neither invitation.
struct OtherChatText {
    bool operator==(const OtherChatText&) const = default;
};

using ChatText = std::variant<OtherChatText, PlayInvitation, VideoInvitation>;

// An invitation only when the text begins with its keyword and the field separator and holds
// the fields it needs; anything else (the keyword elsewhere in the text, too few fields, a
// stake that is not plain decimal) is an ordinary message.
ChatText ParseChatText(std::string_view text);
std::optional<PlayInvitation> ParsePlayInvitation(std::string_view text);
std::optional<VideoInvitation> ParseVideoInvitation(std::string_view text);

// The text to send; nothing when it would not read back as the same invitation.
std::optional<std::string> Format(const PlayInvitation& invitation);
std::optional<std::string> Format(const VideoInvitation& invitation);

// The part of the play invitation after the name ("500;R1"), as the challenge passes it on:
// the stake and the room, when it is exactly that.
std::optional<PlayInvitation> ParseChallengeMessage(std::string_view message);

}  // namespace tumbora::protocol
