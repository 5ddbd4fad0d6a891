// A private message's text comes from another player. Whatever it holds, the parser must not
// crash; an invitation it accepts must format to a text that reads back as the same
// invitation; and an invitation built from any fields either refuses to format or reads back
// with every field where it was.
//
// Input: the whole input is a received text; it is also cut at its first two zero bytes into
// a name, a room or caller's text and a stake (the rest's length), to build invitations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/protocol/ChatTexts.hpp"

namespace {

using namespace tumbora::protocol;

template <class Invitation>
void RoundTrip(const Invitation& invitation) {
    const auto text = Format(invitation);
    if (!text) return;
    const ChatText back = ParseChatText(*text);
    const auto* same = std::get_if<Invitation>(&back);
    if (!same || !(*same == invitation)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const ChatText text = ParseChatText(input);
    if (const auto* play = std::get_if<PlayInvitation>(&text)) RoundTrip(*play);
    if (const auto* video = std::get_if<VideoInvitation>(&text)) RoundTrip(*video);
    if (const auto challenge = ParseChallengeMessage(input)) RoundTrip(*challenge);

    const size_t first = input.find('\0');
    const std::string_view name = input.substr(0, first);
    const std::string_view rest =
        first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
    const size_t second = rest.find('\0');
    const std::string_view field = rest.substr(0, second);
    const int stake = int(second == std::string_view::npos ? 0 : rest.size() - second - 1);
    RoundTrip(PlayInvitation{std::string(name), stake, std::string(field)});
    RoundTrip(VideoInvitation{std::string(name), std::string(field)});
    return 0;
}
