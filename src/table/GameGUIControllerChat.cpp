// The table's part of the in-game chat: the chat window toggle, messages and emojis shown in the
// bubble of the seat that sent them, and friend requests between seats. Each event names its
// sender, and is dropped unless that is the member who sent it: otherwise a member could speak
// in another seat's bubble or ask for friendship in another's name.
#include "account/PhotonChatListener2.hpp"
#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "platform/protocol/RoomEvents.hpp"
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
    if (!std::holds_alternative<std::string>(event.CustomData)) return;
    const auto chat = protocol::ParseSendChatMessage(event.CustomData);
    if (!chat) {
        app().log().warn("table: chat message without a sender");
        return;
    }
    // A message containing ";" shifts the sender out of its place; it then names nobody here.
    if (chat->senderId != SenderNick(event)) {
        app().log().warn("table: chat message for {} dropped: sent by another member",
                         chat->senderId);
        return;
    }
    for (const auto& seat : playerObjects) {
        if (seat->id != chat->senderId) continue;
        Show(seat->ChatBubbleText, true);
        detail::SetText(seat->ChatBubbleText, chat->message);
        Show(seat->ChatbubbleImage, false);
        PlayBubble(seat->ChatBubble);
    }
}

void GameGUIController::OnChatEmoji(const services::EventData& event) {
    if (!std::holds_alternative<std::string>(event.CustomData)) return;
    // Without a sender, or not a whole number of a picture (0 or more): nothing to show.
    const auto emoji = protocol::ParseSendChatEmojiMessage(event.CustomData);
    if (!emoji) {
        app().log().warn("table: emoji cannot be read");
        return;
    }
    if (emoji->senderId != SenderNick(event)) {
        app().log().warn("table: emoji for {} dropped: sent by another member", emoji->senderId);
        return;
    }
    if (emojiSprites.empty()) {
        app().log().warn("table: no emoji pictures");
        return;
    }
    const engine::SpriteRef picture =
        emojiSprites[std::min<size_t>(size_t(emoji->emoji), emojiSprites.size() - 1)];
    for (const auto& seat : playerObjects) {
        if (seat->id != emoji->senderId) continue;
        Show(seat->ChatBubbleText, false);
        Show(seat->ChatbubbleImage, true);
        if (auto* image = seat->ChatbubbleImage
                              ? seat->ChatbubbleImage->GetComponent<engine::Image>()
                              : nullptr)
            image->sprite = picture;
        PlayBubble(seat->ChatBubble);
    }
}

void GameGUIController::AddFriendButtonClick() {
    const std::string target = CurrentPlayerID;
    // A bot seat looks like a player's: it answers as a request to a player would.
    if (target.find("_BOT") != std::string::npos) {
        account::ShowAddedFriendWindow(addedFriendWindow, true);
        if (auto* t = addedFriendWindow
                          ? addedFriendWindow->GetComponentInChildren<engine::Text>(true)
                          : nullptr)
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
            self->Raise(EnumPhoton::AddFriend,
                        protocol::Format(protocol::AddFriend{
                            nick, game::GameManager::Instance().nameMy, target}),
                        true);
            account::ShowAddedFriendWindow(self->addedFriendWindow, true);
        },
        [self](const services::BackendError& e) {
            if (!self) return;
            account::ShowAddedFriendWindow(self->addedFriendWindow, false);
            self->app().log().warn("Error adding friend: {}", e.code);
        });
}

void GameGUIController::OnAddFriend(const services::EventData& event) {
    if (!std::holds_alternative<std::string>(event.CustomData)) return;
    if (app().prefs().GetInt(game::StaticStrings::FriendsRequestesKey, 0) != 0) return;
    const auto request = protocol::ParseAddFriend(event.CustomData);
    if (!request) {
        app().log().warn("table: friend request cannot be read");
        return;
    }
    if (request->senderId != SenderNick(event)) {
        app().log().warn("table: friend request from {} dropped: sent by another member",
                         request->senderId);
        return;
    }
    if (request->targetId != myId) return;
    auto* dialog = invitiationDialog
                       ? invitiationDialog->GetComponent<account::PhotonChatListener2>()
                       : nullptr;
    if (!dialog) {
        app().log().error("table: no friend-request dialog on the scene");
        return;
    }
    dialog->showInvitationDialog(request->senderId, request->senderName, "");
}

}  // namespace tumbora::table
