/*
 * Builds the menu's widgets in layers: Child makes and places an object, Picture and Label put an
 * image or a text on one, and TextButton and Window combine these. A window is created hidden,
 * filled through PanelOf and shown with Open. On a device without the picture files,
 * RegisterMenuResources has to run before Picture looks up a sprite.
 */
#include "menu/MenuWidgets.hpp"

namespace tumbora::menu {

using engine::Color;
using engine::GameObject;
using engine::Vec2;

GameObject& Child(GameObject& parent, const std::string& name, Vec2 at, Vec2 size, bool active) {
    GameObject& o = parent.CreateChild(name);
    // Set before the caller adds components, so a window created with active false is already
    // hidden while it is being filled.
    o.SetActive(active);
    o.transform().anchoredPosition = at;
    o.transform().sizeDelta = size;
    return o;
}

engine::Image& Picture(GameObject& o, const std::string& sprite, Vec2 size, Color color) {
    o.transform().sizeDelta = size;
    auto& image = o.AddComponent<engine::Image>();
    if (!sprite.empty()) image.sprite = o.app().resources().LoadSprite(sprite);
    image.color = color;
    // Sliced images keep their corners in shape when stretched to different sizes. rfind at
    // position 0 means "starts with", so a new button_ sprite is sliced without a change here,
    // while a new panel sprite has to be named.
    if (sprite == "Sprites/panel" || sprite == "Sprites/panel_dark" ||
        sprite.rfind("Sprites/button_", 0) == 0)
        image.type = engine::ImageType::Sliced;
    return image;
}

engine::Text& Label(GameObject& parent, const std::string& name, Vec2 at, const std::string& text,
                    int fontSize, Vec2 size, Color color) {
    GameObject& o = Child(parent, name, at, size);
    auto& label = o.AddComponent<engine::Text>();
    label.text = text;
    label.fontSize = fontSize;
    label.color = color;
    return label;
}

engine::Button& TextButton(GameObject& parent, const std::string& name, Vec2 at,
                           const std::string& sprite, const std::string& text, Vec2 size,
                           int fontSize) {
    GameObject& o = Child(parent, name, at, size);
    Picture(o, sprite, size);
    auto& button = o.AddComponent<engine::Button>();
    // Leaves a margin of 8 at each side and 6 above and below: a 240 by 80 button gets a text box
    // of 224 by 68.
    auto& label = Label(o, "Text", {}, text, fontSize, {size.x - 16, size.y - 12}, Color::White());
    label.bold = true;
    return button;
}

GameObject& Window(GameObject& canvas, const std::string& name, const std::string& title,
                   Vec2 panelSize) {
    GameObject& w = Child(canvas, name, {}, {720, 1280}, false);
    Picture(w, "", {720, 1280}, Color::Hex(0x000000, 0.6f));  // takes taps behind the panel
    GameObject& panel = Child(w, "Panel", {}, panelSize);
    Picture(panel, "Sprites/panel", panelSize);
    // The title leaves 80 free at each side, just what the close button takes up. On a panel 600
    // wide the title ends at x = 220, and the button, centred at 256 and 72 wide, spans 220 to
    // 292.
    auto& heading =
        Label(panel, "Title", {0, panelSize.y / 2 - 50}, title, 36, {panelSize.x - 160, 56});
    heading.bold = true;
    GameObject& close =
        Child(panel, "Close", {panelSize.x / 2 - 44, panelSize.y / 2 - 44}, {72, 72});
    Picture(close, "Sprites/button_close", {72, 72});
    // Holds a Ref and tests it, so a click does nothing once the window is gone.
    close.AddComponent<engine::Button>().onClick.AddListener([ref = engine::Ref<GameObject>(&w)] {
        if (ref) ref->SetActive(false);
    });
    return w;
}

// Works only for an object with a child named "Panel", as Window() makes it; the result of Find is
// dereferenced without a test.
GameObject& PanelOf(GameObject& window) {
    return *window.Find("Panel");
}

void Open(GameObject& window) {
    // The last sibling is drawn last, which puts the window on top.
    window.SetAsLastSibling();
    window.SetActive(true);
}

const std::vector<std::string>& MenuPictures() {
    static const std::vector<std::string> list{
        "Sprites/panel",        "Sprites/panel_dark",    "Sprites/button_green",
        "Sprites/button_blue",  "Sprites/button_red",    "Sprites/button_yellow",
        "Sprites/button_close", "Sprites/coin",          "Sprites/star",
        "Sprites/wheel",        "Sprites/wheel_pointer", "Sprites/ludoPawnRound_0",
        "Sprites/chat_bubble",  "Sprites/avatar_frame"};
    return list;
}

const std::vector<std::string>& MenuSounds() {
    static const std::vector<std::string> list{"Sounds/music", "Sounds/click"};
    return list;
}

void RegisterMenuResources(engine::Resources& resources) {
    for (const auto& path : MenuPictures())
        if (!resources.HasSprite(path)) resources.RegisterSprite(path, 96, 96);
    for (const auto& path : MenuSounds()) {
        // A clip is probed by loading it: ResourceError means it is absent, and only then is a
        // placeholder registered, so real sounds are kept.
        try {
            resources.LoadClip(path);
        } catch (const engine::ResourceError&) {
            resources.RegisterClip(path, 10);
        }
    }
}

}  // namespace tumbora::menu
