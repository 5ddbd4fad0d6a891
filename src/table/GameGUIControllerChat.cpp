// The table's part of the in-game chat: the chat window toggle, messages and emojis shown in the
// bubble of the seat that sent them, and friend requests between seats. Each event names its
// sender, and is dropped unless that is the member who sent it: otherwise a member could speak
// in another seat's bubble or ask for friendship in another's name.
#include <charconv>

#include "account/PhotonChatListener2.hpp"
#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/BackendClient.hpp"
#include "table/ChatWindowController.hpp"
#include "table/GameGUIController.hpp"
#include "table/TableText.hpp"

namespace tumbora::table {

using detail::Show;

void GameGUIController::ShowHideChatWindow() {
    if (!ChatWindow) return;
    const bool shown = ChatWindow->activeSelf();
    Show(ChatWindow, !shown);
    detail::SetButtonText(ChatButton, shown ? "CHAT" : "X");
}

void GameGUIController::OnChatMessage(const services::EventData& event) {
    const auto* text = std::get_if<std::string>(&event.CustomData);
    if (!text) return;
    const auto fields = detail::Split(*text, ';');
    if (fields.size() < 2) {
        app().log().warn("table: chat message without a sender");
        return;
    }
    // A message containing ";" shifts the sender out of its place; it then names nobody here.
    if (fields[1] != SenderNick(event)) {
        app().log().warn("table: chat message for {} dropped: sent by another member", fields[1]);
        return;
    }
    for (const auto& seat : playerObjects) {
        if (seat->id != fields[1]) continue;
        Show(seat->ChatBubbleText, true);
        detail::SetText(seat->ChatBubbleText, fields[0]);
        Show(seat->ChatbubbleImage, false);
        PlayBubble(seat->ChatBubble);
    }
}

void GameGUIController::OnChatEmoji(const services::EventData& event) {
    const auto* text = std::get_if<std::string>(&event.CustomData);
    if (!text) return;
    const auto fields = detail::Split(*text, ';');
    if (fields.size() < 2) {
        app().log().warn("table: emoji without a sender");
        return;
    }
    if (fields[1] != SenderNick(event)) {
        app().log().warn("table: emoji for {} dropped: sent by another member", fields[1]);
        return;
    }
    int n = 0;
    const std::string& number = fields[0];
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), n);
    // Not a whole integer, or below the first picture: nothing to show.
    if (number.empty() || parsed.ec != std::errc() || parsed.ptr != number.data() + number.size() || n < 0) {
        app().log().warn("table: emoji number '{}' cannot be shown", number);
        return;
    }
    if (emojiSprites.empty()) {
        app().log().warn("table: no emoji pictures");
        return;
    }
    const engine::SpriteRef picture = emojiSprites[std::min<size_t>(size_t(n), emojiSprites.size() - 1)];
    for (const auto& seat : playerObjects) {
        if (seat->id != fields[1]) continue;
        Show(seat->ChatBubbleText, false);
        Show(seat->ChatbubbleImage, true);
        if (auto* image = seat->ChatbubbleImage ? seat->ChatbubbleImage->GetComponent<engine::Image>() : nullptr)
            image->sprite = picture;
        PlayBubble(seat->ChatBubble);
    }
}

void GameGUIController::AddFriendButtonClick() {
    const std::string target = CurrentPlayerID;
    // A bot seat looks like a player's: it answers as a request to a player would.
    if (target.find("_BOT") != std::string::npos) {
        account::ShowAddedFriendWindow(addedFriendWindow, true);
        if (auto* t = addedFriendWindow ? addedFriendWindow->GetComponentInChildren<engine::Text>(true) : nullptr)
            t->text = account::kFriendRequestSentText;
        return;
    }
    if (target.empty() || target == myId) {
        app().log().warn("table: add-friend without another player's seat");
        return;
    }
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) {
        app().log().error("table: this device has no back-end client; no friend request");
        return;
    }
    const engine::Ref<GameGUIController> self(this);
    backend->AddFriend(
        target,
        [self, target] {
            if (!self) return;
            const std::string nick = self->room_ ? self->room_->NickName() : self->myId;
            self->Raise(EnumPhoton::AddFriend, nick + ";" + game::GameManager::Instance().nameMy + ";" + target, true);
            account::ShowAddedFriendWindow(self->addedFriendWindow, true);
        },
        [self](const services::BackendError& e) {
            if (!self) return;
            account::ShowAddedFriendWindow(self->addedFriendWindow, false);
            self->app().log().warn("Error adding friend: {}", e.code);
        });
}

void GameGUIController::OnAddFriend(const services::EventData& event) {
    const auto* text = std::get_if<std::string>(&event.CustomData);
    if (!text) return;
    if (app().prefs().GetInt(game::StaticStrings::FriendsRequestesKey, 0) != 0) return;
    const auto fields = detail::Split(*text, ';');
    if (fields.size() < 3) {
        app().log().warn("table: friend request cannot be read");
        return;
    }
    if (fields[0] != SenderNick(event)) {
        app().log().warn("table: friend request from {} dropped: sent by another member", fields[0]);
        return;
    }
    if (fields[2] != myId) return;
    auto* dialog = invitiationDialog ? invitiationDialog->GetComponent<account::PhotonChatListener2>() : nullptr;
    if (!dialog) {
        app().log().error("table: no friend-request dialog on the scene");
        return;
    }
    dialog->showInvitationDialog(fields[0], fields[1], "");
}

}  // namespace tumbora::table
