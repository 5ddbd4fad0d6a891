#pragma once
// The shop window: rows of chat packs and emoji packs sold for coins. Each row is filled with one
// pack; its buy button spends the coins through the player record and marks the row "Owned".
// Owned chat packs add their messages to the chat window at the table; owned emoji packs add
// their emoji there (kept under the record's "EmojiPacks", encoded as "Chats" is).
#include <string>
#include <vector>

#include "platform/engine/Component.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::menu {

class ChatShopController : public engine::Component {
  public:
    engine::Ref<engine::Text> priceText, chatName, buttonText;
    engine::Ref<engine::Button> button;
    int price = 0;
    int index = 0;
    std::vector<engine::Ref<engine::GameObject>> bubbles;  // up to six, each with a Text child
    // Shown when the coins are short, if the scene registered no GameManager::dialog.
    engine::Ref<engine::GameObject> fallbackDialog;

    void fillData(int i);
    void buyChat();
};

class EmojiShopController : public engine::Component {
  public:
    engine::Ref<engine::Text> priceText, chatName, buttonText;
    engine::Ref<engine::Button> button;
    int price = 0;
    int index = 0;
    engine::Ref<engine::GameObject> parent;       // where the pack's emoji go
    engine::Ref<engine::GameObject> emojiPrefab;  // an object with an Image
    std::vector<engine::SpriteRef> emojiSprites;
    int emojiPerPack = 0;
    int packsCount = 0;
    engine::Ref<engine::GameObject> fallbackDialog;

    void fillData(int i);
    void buyEmoji();
};

inline const std::string kShopWindowName = "ShopWindow";
inline const std::string kNotEnoughCoinsText = "You don't have enough coins";

// The shop window under `canvas`, hidden: a tab of the six chat packs and one of the five emoji
// packs, the player's coins, and a not-enough-coins dialog.
engine::GameObject& BuildShopWindow(engine::GameObject& canvas);
// Opens it (the menu's store button), with the store's interstitial.
void OpenShop(engine::Application& app);

}  // namespace tumbora::menu
