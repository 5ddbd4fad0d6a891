/*
 * Lays out the shop and carries out its purchases. BuildShopWindow makes a row per pack, gives the
 * row's widgets to a controller, and then has fillData load the price, the contents and the owned
 * mark. A press on Buy compares the price with the coins in GameManager's player data, then sends
 * the coin change and the pack index to PlayFabManager and marks the row. The widgets must be
 * assigned before fillData runs, because it writes straight into them.
 */
#include "menu/ShopWindow.hpp"

#include "game/GameManager.hpp"
#include "game/MyPlayerData.hpp"
#include "game/StaticStrings.hpp"
#include "menu/AdControllerNew.hpp"
#include "menu/MenuText.hpp"
#include "menu/MenuWidgets.hpp"
#include "menu/RewardWindow.hpp"
#include "net/PlayFabManager.hpp"
#include "net/StaticGameVariablesController.hpp"
#include "platform/engine/Application.hpp"

namespace tumbora::menu {

using account::MyPlayerData;
using engine::Color;
using engine::GameObject;
using engine::Vec2;
using game::GameManager;
using game::StaticStrings;

namespace {

// Both counts run straight into the StaticStrings tables as indexes, so neither may exceed the
// length of the tables its rows read.
constexpr int kChatRows = 6;
constexpr int kEmojiRows = 5;

// The disabled button is what keeps an owned pack from being bought again: the buy methods compare
// coins only. Each part is optional, so a row without a label or picture still gets the rest.
void MarkOwned(engine::Ref<engine::Button>& button, engine::Ref<engine::Text>& text) {
    if (button) button->interactable = false;
    if (text) text->text = "Owned";
    if (button)
        if (auto* image = button->GetComponent<engine::Image>())
            image->color = Color::Hex(0x9E9E9E);
}

// The shared not-enough-coins dialog of the scene, else the shop's own.
void ShowNotEnoughCoins(const engine::Ref<GameObject>& fallback) {
    GameObject* dialog = GameManager::Instance().dialog.get();
    if (!dialog) dialog = fallback.get();
    if (dialog) Open(*dialog);
}

// A null result tells the caller to stop before MarkOwned, so that a row does not read "Owned"
// when nothing was written.
net::PlayFabManager* Manager(engine::Application& app) {
    auto* m = GameManager::Instance().playfabManager.get();
    if (!m) app.log().error("shop: no player manager; the purchase is not written");
    return m;
}

}  // namespace

// Loads pack `i` into the row and keeps its index and price for buyChat. The tables are read with
// at(), so an index outside them throws instead of showing a wrong pack.
void ChatShopController::fillData(int i) {
    index = i;
    price = StaticStrings::chatPrices.at(size_t(i));
    if (priceText) priceText->text = GroupedCoins(price);
    if (chatName) chatName->text = StaticStrings::chatNames.at(size_t(i));
    const auto& messages = StaticStrings::chatMessagesExtended.at(size_t(i));
    // Bubble b shows message b. A pack of four messages on six bubbles leaves bubbles 4 and 5
    // hidden; messages beyond the last bubble are not shown.
    for (size_t b = 0; b < bubbles.size(); ++b) {
        if (!bubbles[b]) continue;
        const bool used = b < messages.size();
        bubbles[b]->SetActive(used);
        if (used && bubbles[b]->childCount() > 0)
            if (auto* t = bubbles[b]->child(0).GetComponent<engine::Text>()) t->text = messages[b];
    }
    // The row already has its Buy look from the builder; this step only ever changes it to
    // "Owned".
    if (MyPlayerData::OwnsPack(GameManager::Instance().myPlayerData.GetChats(), index))
        MarkOwned(button, buttonText);
}

void ChatShopController::buyChat() {
    // Coins equal to the price are enough: 500 coins buy a pack that costs 500.
    if (GameManager::Instance().myPlayerData.GetCoins() < price)
        return ShowNotEnoughCoins(fallbackDialog);
    auto* manager = Manager(app());
    if (!manager) return;
    // Spending is an addition of a negative amount: a price of 300 is sent as -300.
    manager->addCoinsRequest(-price);
    manager->updateBoughtChats(index);
    MarkOwned(button, buttonText);
}

// Takes the sprites and the pack size from the scene's shared container, then builds the pack's
// pictures. Without the container the fields keep their values, and the default emojiPerPack of 0
// creates no pictures. Each call adds new children under `parent`, so a row is filled once.
void EmojiShopController::fillData(int i) {
    if (auto* holder = app().FindIncludingInactive("StaticGameVariablesContainer"))
        if (auto* statics = holder->GetComponent<net::StaticGameVariablesController>()) {
            emojiSprites = statics->emoji;
            emojiPerPack = statics->emojiPerPack;
            packsCount = statics->packsCount;
        }
    index = i;
    price = StaticStrings::emojisPrices.at(size_t(i));
    if (priceText) priceText->text = GroupedCoins(price);
    if (parent && emojiPrefab) {
        for (int k = 0; k < emojiPerPack; ++k) {
            // The + 1 skips the first block of sprites, which no shop row shows. With 6 emoji per
            // pack, pack 0 shows sprites 6 to 11 and pack 1 shows 12 to 17.
            const size_t sprite = size_t(k + emojiPerPack * (i + 1));
            GameObject& e = parent->CreateChild("Emoji" + std::to_string(k));
            // The template supplies the size; the position must be set after this copy, which
            // would otherwise overwrite it.
            e.transform() = emojiPrefab->transform();
            // Centres are 60 apart from -150, so six emoji end at 150 and sit centred in their
            // parent.
            e.transform().anchoredPosition = {-150.0f + 60.0f * float(k), 0};
            auto& image = e.AddComponent<engine::Image>();
            // A sprite number past the end of the list leaves the picture empty rather than
            // reading outside the vector.
            if (sprite < emojiSprites.size()) image.sprite = emojiSprites[sprite];
        }
    }
    if (MyPlayerData::OwnsPack(GameManager::Instance().myPlayerData.GetEmojiPacks(), index))
        MarkOwned(button, buttonText);
}

// Follows the same steps as buyChat, but records the index among the emoji packs.
void EmojiShopController::buyEmoji() {
    if (GameManager::Instance().myPlayerData.GetCoins() < price)
        return ShowNotEnoughCoins(fallbackDialog);
    auto* manager = Manager(app());
    if (!manager) return;
    manager->addCoinsRequest(-price);
    manager->updateBoughtEmojiPacks(index);
    MarkOwned(button, buttonText);
}

// ---- the window

namespace {

// A row's common parts: background, name, price with its coin, buy button.
struct RowParts {
    // Plain pointers into the row's own objects, meant for use while the window is being built;
    // the controllers keep them as Refs.
    GameObject* row;
    engine::Text* name;
    engine::Text* price;
    engine::Button* buy;
    engine::Text* buyText;
};

// A chat pack's message chips: three to a line, two lines.
constexpr Vec2 kChipSize{142, 46};
constexpr float kChipRim = 4;  // the pill picture's rounded edge, kept clear of letters
// Chip centres fall at -239, -91 and 57, with a gap of 6 between chips. The last one ends at 128,
// short of the price area that starts at 145.
constexpr float kChipX = -239, kChipStep = 148;

// Rows are 150 high at a step of 160, which leaves 10 between them. Six rows run from 400 down to
// -400 and fit the list's height of 960. The texts start empty and are filled later.
RowParts Row(GameObject& list, const std::string& name, int i) {
    GameObject& row =
        Child(list, name + std::to_string(i), {0, 400.0f - 160.0f * float(i)}, {640, 150});
    Picture(row, "Sprites/panel_dark", {640, 150}, Color::Hex(0xFFFFFF, 0.9f));
    auto& title = Label(row, "Name", {-150, 50}, "", 28, {300, 40}, Color::White());
    title.bold = true;
    title.alignment = engine::TextAnchor::MiddleLeft;
    GameObject& price = Child(row, "Price", {225, 40}, {160, 44});
    Picture(Child(price, "Coin", {-60, 0}, {36, 36}), "Sprites/coin", {36, 36});
    auto& priceText = Label(price, "Amount", {20, 0}, "", 24, {120, 36}, Color::Hex(0xFFD54F));
    priceText.bold = true;
    auto& buy =
        TextButton(row, "BuyButton", {225, -25}, "Sprites/button_green", "Buy", {150, 60}, 24);
    // The button's label is looked up by the name "Text" and used without a test, so TextButton
    // has to create a child of that name.
    return {&row, &title, &priceText, &buy,
            buy.gameObject().Find("Text")->GetComponent<engine::Text>()};
}

}  // namespace

GameObject& BuildShopWindow(GameObject& canvas) {
    GameObject& w = Window(canvas, kShopWindowName, "Shop", {680, 1180});
    GameObject& panel = PanelOf(w);

    // Made before the rows because each controller receives it as its fallback dialog.
    GameObject& dialog = Child(w, "NotEnoughCoinsDialog", {}, {720, 1280}, false);
    Picture(dialog, "", {720, 1280}, Color::Hex(0x000000, 0.5f));
    GameObject& box = Child(dialog, "Box", {}, {520, 300});
    Picture(box, "Sprites/panel", {520, 300});
    Label(box, "Text", {0, 50}, kNotEnoughCoinsText, 30, {460, 90});
    TextButton(box, "OkButton", {0, -80}, "Sprites/button_blue", "OK", {200, 70})
        .onClick.AddListener([ref = engine::Ref<GameObject>(&dialog)] {
            if (ref) ref->SetActive(false);
        });

    GameObject& coins = Child(panel, "Coins", {-190, 520}, {220, 50});
    Picture(Child(coins, "Coin", {-80, 0}, {44, 44}), "Sprites/coin", {44, 44});
    auto& coinText = Label(coins, "Amount", {20, 0}, "", 28, {160, 44});
    coinText.bold = true;
    coinText.gameObject().AddComponent<UpdateCoinsFrameValue>();
    // Registers the amount label with GameManager, besides the component that was just added to
    // it.
    GameManager::Instance().coinsTextShop = &coinText.gameObject();
    // Moves the title right of the coin display, which takes up -300 to -80 at the same height.
    w.Find("Panel/Title")->transform().anchoredPosition = {60, 520};

    GameObject& chats = Child(panel, "ChatList", {0, -62}, {640, 960});
    // Shares the chat list's place and starts hidden, so one list is visible at a time.
    GameObject& emoji = Child(panel, "EmojiList", {0, -62}, {640, 960}, false);
    // The click handler outlives this function, so it copies Refs to both lists and tests them at
    // the press instead of capturing the reference parameters.
    auto tab = [&](const std::string& name, float x, const std::string& text, GameObject& show,
                   GameObject& hide) {
        TextButton(panel, name, {x, 450}, "Sprites/button_blue", text, {300, 64}, 24)
            .onClick.AddListener(
                [s = engine::Ref<GameObject>(&show), h = engine::Ref<GameObject>(&hide)] {
                    if (s) s->SetActive(true);
                    if (h) h->SetActive(false);
                });
    };
    tab("ChatTab", -160, "Chat packs", chats, emoji);
    tab("EmojiTab", 160, "Emoji packs", emoji, chats);

    for (int i = 0; i < kChatRows; ++i) {
        RowParts parts = Row(chats, "ChatRow", i);
        auto& c = parts.row->AddComponent<ChatShopController>();
        c.chatName = parts.name;
        c.priceText = parts.price;
        c.button = parts.buy;
        c.buttonText = parts.buyText;
        c.fallbackDialog = &dialog;
        // Two lines of a message stay inside the pill's rounded rim; the chips fill the row up
        // to the price.
        for (int b = 0; b < 6; ++b) {
            // The remainder picks the column and b < 3 the line: bubble 4 lands in the middle
            // column of the lower line, at (-91, -46).
            GameObject& bubble = Child(*parts.row, "Bubble" + std::to_string(b),
                                       {kChipX + kChipStep * float(b % 3), b < 3 ? 4.0f : -46.0f},
                                       {kChipSize.x, kChipSize.y});
            Picture(bubble, "Sprites/button_blue", {kChipSize.x, kChipSize.y});
            // The text has to stay the chip's first child, since fillData reaches it through
            // child(0).
            auto& t =
                Label(bubble, "Text", {}, "", 16,
                      {kChipSize.x - 2 * kChipRim, kChipSize.y - 2 * kChipRim}, Color::White());
            t.wrap = true;
            c.bubbles.emplace_back(&bubble);
        }
        c.fillData(i);
        parts.buy->onClick.AddListener([ref = engine::Ref<ChatShopController>(&c)] {
            if (ref) ref->buyChat();
        });
    }
    // Stays hidden; only its transform is used. At 52 wide and a step of 60, neighbouring emoji
    // are 8 apart.
    GameObject& emojiTemplate = Child(w, "EmojiTemplate", {}, {52, 52}, false);
    for (int i = 0; i < kEmojiRows; ++i) {
        RowParts parts = Row(emoji, "EmojiRow", i);
        auto& e = parts.row->AddComponent<EmojiShopController>();
        e.chatName = parts.name;
        e.priceText = parts.price;
        e.button = parts.buy;
        e.buttonText = parts.buyText;
        e.fallbackDialog = &dialog;
        e.parent = &Child(*parts.row, "Emoji", {-90, -25}, {400, 60});
        e.emojiPrefab = &emojiTemplate;
        // The emoji controller's fillData sets no name, so the builder writes it, counting from 1.
        parts.name->text = "Emoji pack " + std::to_string(i + 1);
        e.fillData(i);
        parts.buy->onClick.AddListener([ref = engine::Ref<EmojiShopController>(&e)] {
            if (ref) ref->buyEmoji();
        });
    }
    // The template was added after the dialog; moving the dialog to the end puts it above the
    // window's other children.
    dialog.SetAsLastSibling();
    return w;
}

// The window is built hidden, so the search has to include inactive objects.
void OpenShop(engine::Application& app) {
    ShowMenuInterstitial(app);
    if (auto* w = app.FindIncludingInactive(kShopWindowName)) Open(*w);
}

}  // namespace tumbora::menu
