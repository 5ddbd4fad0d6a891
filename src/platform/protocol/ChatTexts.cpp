/*
 * Turns private chat texts into typed invitations and back. Each invitation parser checks the
 * keyword, then cuts fields from the right end, so that what is left over is the name with
 * whatever separators it holds; a failed cut or a bad stake gives an empty result. ParseChatText
 * tries the play form, then the video form, and settles for OtherChatText. The pieces cut on the
 * way are views into the caller's text and become strings in the returned struct.
 */
#include "platform/protocol/ChatTexts.hpp"

#include <charconv>

namespace tumbora::protocol {
namespace {

// The text after "<keyword>;", when the text begins so.
std::optional<std::string_view> AfterKeyword(std::string_view text, std::string_view keyword) {
    // The size test has to come first: it keeps text[keyword.size()] in range when the text is the
    // bare keyword.
    if (text.size() <= keyword.size() || text.substr(0, keyword.size()) != keyword ||
        text[keyword.size()] != ';')
        return std::nullopt;
    return text.substr(keyword.size() + 1);
}

// Splits off the last field: what comes before the last ";" and what follows it.
std::optional<std::pair<std::string_view, std::string_view>> CutLast(std::string_view text) {
    const size_t at = text.rfind(';');
    if (at == std::string_view::npos) return std::nullopt;
    return std::pair{text.substr(0, at), text.substr(at + 1)};
}

// The number must fill the whole text: "500" gives 500, while "", "+5", " 5", "5x" and a value too
// large for int give nothing.
std::optional<int> Stake(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

bool HoldsSeparator(std::string_view field) {
    return field.find(';') != std::string_view::npos;
}

}  // namespace

// "500;R1" cuts into "500" and "R1", and the name stays empty. "A;500;R1" is refused, because the
// part before the last separator still holds one.
std::optional<PlayInvitation> ParseChallengeMessage(std::string_view message) {
    const auto cut = CutLast(message);
    if (!cut || HoldsSeparator(cut->first)) return std::nullopt;
    const auto stake = Stake(cut->first);
    if (!stake) return std::nullopt;
    return PlayInvitation{{}, *stake, std::string(cut->second)};
}

std::optional<PlayInvitation> ParsePlayInvitation(std::string_view text) {
    const auto rest = AfterKeyword(text, kPlayInvitationKeyword);
    if (!rest) return std::nullopt;
    const auto room = CutLast(*rest);
    if (!room) return std::nullopt;
    // The room is already off, so the last field of the remainder is the stake: "A;B;500;R1"
    // leaves "A;B;500", which gives stake "500" and name "A;B".
    const auto stake = CutLast(room->first);
    if (!stake) return std::nullopt;
    const auto value = Stake(stake->second);
    if (!value) return std::nullopt;
    return PlayInvitation{std::string(stake->first), *value, std::string(room->second)};
}

std::optional<VideoInvitation> ParseVideoInvitation(std::string_view text) {
    const auto rest = AfterKeyword(text, kVideoInvitationKeyword);
    if (!rest) return std::nullopt;
    const auto words = CutLast(*rest);
    if (!words) return std::nullopt;
    return VideoInvitation{std::string(words->first), std::string(words->second)};
}

ChatText ParseChatText(std::string_view text) {
    if (auto play = ParsePlayInvitation(text)) return *play;
    if (auto video = ParseVideoInvitation(text)) return *video;
    return OtherChatText{};
}

std::optional<std::string> Format(const PlayInvitation& invitation) {
    // The name is not checked, since the parser gives back any ";" in it as part of the name.
    if (invitation.stake < 0 || HoldsSeparator(invitation.room)) return std::nullopt;
    return std::string(kPlayInvitationKeyword) + ";" + invitation.name + ";" +
           std::to_string(invitation.stake) + ";" + invitation.room;
}

std::optional<std::string> Format(const VideoInvitation& invitation) {
    if (HoldsSeparator(invitation.text)) return std::nullopt;
    return std::string(kVideoInvitationKeyword) + ";" + invitation.name + ";" + invitation.text;
}

}  // namespace tumbora::protocol
