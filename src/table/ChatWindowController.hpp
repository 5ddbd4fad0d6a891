#pragma once
// The table's quick-chat window: the free messages, the messages of the owned chat packs and the
// pictures of the free and the owned emoji packs, one button each, built once when the window
// starts. A tap sends the message or emoji to every member of the room and shows it in the local
// player's bubble at once; the table shows it again when the event comes back.
#include <string>

#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/Resources.hpp"
#include "platform/services/RoomClient.hpp"

namespace tumbora::table {

// The bubble animation of every seat: playing it shows the bubble; its end hides it again.
inline constexpr const char* kMessageBubbleAnimation = "MessageBubbleAnimation";

class ChatWindowController : public engine::Component {
  public:
    using SceneObject = engine::Ref<engine::GameObject>;

    SceneObject gridView;             // parent of the message buttons
    SceneObject horizontalEmojiView;  // parent of the emoji buttons
    // Button templates, copied for every entry. A message button shows its text in its first child.
    SceneObject ChatMessageButtonPrefab, ChatEmojiButtonPrefab;
    SceneObject ChatButton;  // the chat toggle, whose text says "CHAT" or "X"
    SceneObject chatWindow;
    SceneObject myChatBubble, myChatBubbleText, myChatBubbleImage;
    std::vector<engine::SpriteRef> emojiSprites;
    int emojiPerPack = 0;
    int packsCount = 0;
    services::RaiseEventOptions raiseEventOptions{services::ReceiverGroup::All};
    services::SendOptions SendOptions{true};

    void Start() override;
    // Sends the message `index` (the parameter carries the text itself).
    void SendMessageEvent(const std::string& index);
    // Sends emoji number `index` (pack × emojiPerPack + picture).
    void SendMessageEventEmoji(int index);

  private:
    void AddMessageButton(const std::string& message);
    void AddEmojiButton(int number);
    // The room to send the local player's message or emoji `code` in; null, and a warning, when
    // the device is in none.
    services::RoomClient* SendingRoom(std::uint8_t code);
    void CloseWindow();
};

// Plays the bubble animation on a seat's bubble: it becomes visible and hides when the
// animation ends (the animation's own end event, set by the scene).
void PlayBubble(const engine::Ref<engine::GameObject>& bubble);

// Copies a button template (its transform, picture, text and button, and its children's pictures
// and texts) under `parent`; the copy is active and has no listeners.
engine::GameObject& CopyButtonTemplate(const engine::GameObject& prefab,
                                       engine::GameObject& parent);

}  // namespace tumbora::table
