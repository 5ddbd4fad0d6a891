/*
 * Fills the chat window with buttons for the messages and emoji the player may use, and sends the
 * one pressed. Start reads the shared emoji sprites and the owned packs, makes the buttons, then
 * lays them out; a button's listener calls SendMessageEvent or SendMessageEventEmoji. Both raise a
 * room event if the client is in a room, then close the window and show the choice in the player's
 * own bubble, whether or not it was sent.
 */
#include "table/ChatWindowController.hpp"

#include "account/SceneTemplate.hpp"
#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "net/StaticGameVariablesController.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "table/GameGUIController.hpp"
#include "table/TableText.hpp"

namespace tumbora::table {

namespace {

// The window's lists have no layout of their own: buttons stand in rows of this many, each
// cell the template's size.
constexpr int kMessageColumns = 3;
constexpr int kEmojiColumns = 9;

// Rows are centred across the parent and start at its top edge. With 3 columns of 100 by 50 cells
// in a parent 300 high, x is -100, 0 and 100, and y is 125 for the first row and 75 for the
// second. A short last row fills from the left.
void LayOutRows(engine::GameObject& parent, int columns) {
    for (size_t i = 0; i < parent.childCount(); ++i) {
        engine::GameObject& b = parent.child(i);
        const engine::Vec2 size = b.transform().sizeDelta;
        const int row = int(i) / columns, column = int(i) % columns;
        const float left = -(float(columns) - 1) * size.x / 2;
        b.transform().anchoredPosition = {
            left + float(column) * size.x,
            parent.transform().sizeDelta.y / 2 - size.y / 2 - float(row) * size.y};
    }
}

}  // namespace

void PlayBubble(const engine::Ref<engine::GameObject>& bubble) {
    // An empty reference is skipped; a bubble without an Animator is still shown.
    if (!bubble) return;
    bubble->SetActive(true);
    if (auto* animator = bubble->GetComponent<engine::Animator>())
        animator->Play(kMessageBubbleAnimation);
}

engine::GameObject& CopyButtonTemplate(const engine::GameObject& prefab,
                                       engine::GameObject& parent) {
    engine::GameObject& copy = account::CopySceneTemplate(prefab, parent);
    copy.transform().anchoredPosition = {};  // the grid places it
    return copy;
}

void ChatWindowController::Start() {
    // Without the holder or its controller, the three emoji fields keep the values they had.
    if (auto* holder = app().FindIncludingInactive("StaticGameVariablesContainer"))
        if (auto* statics = holder->GetComponent<net::StaticGameVariablesController>()) {
            emojiSprites = statics->emoji;
            emojiPerPack = statics->emojiPerPack;
            packsCount = statics->packsCount;
        }
    const account::MyPlayerData& record = game::GameManager::Instance().myPlayerData;
    for (const auto& message : game::StaticStrings::chatMessages)
        AddMessageButton(message);
    // Pack 0 is free; shop pack i is the table's pack i + 1.
    const std::string emoji = record.GetEmojiPacks();
    // Emoji are numbered across all packs, owned or not, so a number means the same sprite for any
    // set of owned packs. With 12 per pack, table pack 2 has numbers 24 to 35 and needs shop pack
    // 1.
    for (int p = 0; p < packsCount; ++p) {
        if (p != 0 && !account::MyPlayerData::OwnsPack(emoji, p - 1)) continue;
        for (int e = 0; e < emojiPerPack; ++e)
            AddEmojiButton(p * emojiPerPack + e);
    }
    const std::string chats = record.GetChats();
    const auto& packs = game::StaticStrings::chatMessagesExtended;
    // Chat packs need no shift by one: the free messages are a list of their own, so k is also the
    // index that OwnsPack takes.
    for (size_t k = 0; k < packs.size(); ++k)
        if (account::MyPlayerData::OwnsPack(chats, int(k)))
            for (const auto& message : packs[k])
                AddMessageButton(message);
    // Layout waits until all buttons exist, since a button's cell follows from its child index.
    if (gridView) LayOutRows(*gridView, kMessageColumns);
    if (horizontalEmojiView) LayOutRows(*horizontalEmojiView, kEmojiColumns);
}

void ChatWindowController::AddMessageButton(const std::string& message) {
    if (!ChatMessageButtonPrefab || !gridView) return;
    engine::GameObject& button = CopyButtonTemplate(*ChatMessageButtonPrefab, *gridView);
    if (button.childCount() > 0)
        if (auto* text = button.child(0).GetComponent<engine::Text>()) text->text = message;
    // The listener keeps its own copy of the text and checks its reference to the controller
    // before each use.
    if (auto* b = button.GetComponent<engine::Button>())
        b->onClick.AddListener([self = engine::Ref<ChatWindowController>(this), message] {
            if (self) self->SendMessageEvent(message);
        });
}

void ChatWindowController::AddEmojiButton(int number) {
    if (!ChatEmojiButtonPrefab || !horizontalEmojiView) return;
    engine::GameObject& button = CopyButtonTemplate(*ChatEmojiButtonPrefab, *horizontalEmojiView);
    // A number past the end of the sprites leaves the button blank, but pressing it still sends
    // that number.
    if (auto* image = button.GetComponent<engine::Image>())
        image->sprite = number < int(emojiSprites.size()) ? emojiSprites[number] : nullptr;
    if (auto* b = button.GetComponent<engine::Button>())
        b->onClick.AddListener([self = engine::Ref<ChatWindowController>(this), number] {
            if (self) self->SendMessageEventEmoji(number);
        });
}

// Returns null after logging a warning when there is no room to send to; callers then skip only
// the event.
services::RoomClient* ChatWindowController::SendingRoom(std::uint8_t code) {
    auto* room = app().Service<services::RoomClient>();
    if (!room || !room->InRoom()) {
        app().log().warn("chat: event {} not sent: not in a room", int(code));
        return nullptr;
    }
    return room;
}

void ChatWindowController::CloseWindow() {
    detail::Show(chatWindow, false);
    detail::SetButtonText(ChatButton, "CHAT");
}

// Despite its name, index is the message text itself, sent as it stands together with the
// nickname.
void ChatWindowController::SendMessageEvent(const std::string& index) {
    const std::uint8_t code = protocol::Code(EnumPhoton::SendChatMessage);
    if (auto* room = SendingRoom(code))
        room->RaiseEvent(code, protocol::Format(protocol::SendChatMessage{index, room->NickName()}),
                         raiseEventOptions, SendOptions);
    CloseWindow();
    detail::Show(myChatBubbleText, true);
    detail::SetText(myChatBubbleText, index);
    // Text and emoji share one bubble, so each send hides the other's part.
    detail::Show(myChatBubbleImage, false);
    PlayBubble(myChatBubble);
}

void ChatWindowController::SendMessageEventEmoji(int index) {
    const std::uint8_t code = protocol::Code(EnumPhoton::SendChatEmojiMessage);
    if (auto* room = SendingRoom(code))
        room->RaiseEvent(code,
                         protocol::Format(protocol::SendChatEmojiMessage{index, room->NickName()}),
                         raiseEventOptions, SendOptions);
    CloseWindow();
    detail::Show(myChatBubbleText, false);
    detail::Show(myChatBubbleImage, true);
    // A number out of range clears the sprite, so the last emoji does not stay in the bubble.
    if (auto* image =
            myChatBubbleImage ? myChatBubbleImage->GetComponent<engine::Image>() : nullptr)
        image->sprite =
            index >= 0 && index < int(emojiSprites.size()) ? emojiSprites[index] : nullptr;
    PlayBubble(myChatBubble);
}

}  // namespace tumbora::table
