/*
 * Builds the friends window with its removal dialog, and the dialog for game invitations, out of
 * plain objects, images, labels and buttons. Each build function makes an active holder that
 * carries the controlling component, puts the hidden visible part beneath it and hands the
 * component references to the pieces it works with. Button handlers hold checked references back
 * to the component or dialog. While the friends window is up, a small component watches the rows
 * and the search field and explains an empty list.
 */
#include "menu/FriendsWindow.hpp"

#include "platform/engine/Animation.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::menu {

using engine::GameObject;
using engine::Vec2;

namespace {

constexpr double kDialogSeconds = 0.3;  // the dialogs' show and hide
constexpr Vec2 kScreenSize{720, 1280};
constexpr Vec2 kWindowSize{680, 1160};
constexpr engine::Color kDim{0, 0, 0, 0.6f};  // over what a window or dialog covers
constexpr Vec2 kListSize{620, 880};
constexpr Vec2 kRowSize{600, 112};

// Shared by both build functions and needed only while they run. It keeps a reference to the
// application's resources, so it must not outlive them.
class Builder {
  public:
    explicit Builder(engine::Application& app) : res_(app.resources()) {}

    // Position and size are set on every object, so a caller that gives none gets a 100 by 100
    // object at its parent's origin.
    GameObject& Child(GameObject& parent, const std::string& name, bool active = true, Vec2 at = {},
                      Vec2 size = {100, 100}) {
        GameObject& o = parent.CreateChild(name);
        o.SetActive(active);
        o.transform().anchoredPosition = at;
        o.transform().sizeDelta = size;
        return o;
    }
    engine::Image& Picture(GameObject& o, const std::string& sprite) {
        auto& image = o.AddComponent<engine::Image>();
        image.sprite = res_.LoadSprite(sprite);
        return image;
    }
    engine::Text& Label(GameObject& parent, const std::string& name, Vec2 at, Vec2 size,
                        int fontSize, const std::string& text = {}) {
        auto& t = Child(parent, name, true, at, size).AddComponent<engine::Text>();
        t.fontSize = fontSize;
        t.text = text;
        return t;
    }
    // Without text no "Text" child is made, as for the close buttons, where the sprite says
    // enough. Code that looks for that child must allow for this.
    engine::Button& Button(GameObject& parent, const std::string& name, Vec2 at, Vec2 size,
                           const std::string& sprite, const std::string& text = {},
                           int fontSize = 26) {
        GameObject& o = Child(parent, name, true, at, size);
        Picture(o, sprite).type = engine::ImageType::Sliced;
        if (!text.empty()) {
            auto& label = Label(o, "Text", {}, size, fontSize, text);
            label.color = engine::Color::White();
            label.bold = true;
        }
        return o.AddComponent<engine::Button>();
    }
    // The caller names the show state, while the hide state's name is fixed. When the hide state
    // ends, its event switches the dialog off, so the object stays active long enough for the
    // closing animation to be seen.
    engine::Animator& DialogAnimator(GameObject& dialog, const std::string& show) {
        auto& animator = dialog.AddComponent<engine::Animator>();
        animator.AddState(show, kDialogSeconds);
        animator.AddState("InvitationDialogHide", kDialogSeconds);
        animator.SetEndEvent("InvitationDialogHide", [d = engine::Ref<GameObject>(&dialog)] {
            if (d) d->SetActive(false);
        });
        return animator;
    }

    // A friend row: avatar, name and the row's buttons; back-end rows carry the online state.
    GameObject& Row(GameObject& parent, const std::string& name, bool backend) {
        // The row starts inactive because it serves as a template, not as an entry in the list.
        GameObject& row = Child(parent, name, false, {}, kRowSize);
        Picture(row, "Sprites/panel_dark").type = engine::ImageType::Sliced;
        GameObject& avatar = Child(row, "Avatar", true, {-242, 0}, {92, 92});
        Picture(avatar, "Sprites/avatar_frame");
        Picture(Child(avatar, "FriendAvatar", true, {}, {80, 80}), "Sprites/avatar_0");
        // In a back-end row the name moves up 20 to leave room for the status line at -24;
        // otherwise it is centred.
        auto& friendName = Label(row, "FriendName", {-70, backend ? 20.f : 0.f}, {220, 44}, 28);
        friendName.alignment = engine::TextAnchor::MiddleLeft;
        friendName.color = engine::Color::White();
        friendName.wrap = false;
        if (backend) {
            Picture(Child(row, "StatusIndicator", true, {-176, -24}, {20, 20}),
                    "Sprites/avatar_mask")
                .color = engine::Color::Hex(0x9a9a9a);
            // No word until the first status report: the grey dot alone says "not known yet".
            auto& status = Label(row, "StatusText", {-78, -24}, {160, 32}, 22);
            status.alignment = engine::TextAnchor::MiddleLeft;
            status.color = engine::Color::Hex(0xdddddd);
            // The two buttons share the right end of the 600-wide row: this one covers 58 to 226
            // and the delete button 230 to 290. The other kind of row has no delete button, so its
            // single button sits further right, from 116 to 284.
            Button(row, "InviteFriendButton", {142, 0}, {168, 72}, "Sprites/button_green",
                   "Challenge", 24);
            Button(row, "DeleteFriend", {260, 0}, {60, 60}, "Sprites/button_close");
        } else {
            Button(row, "InviteFriendButton", {200, 0}, {168, 72}, "Sprites/button_blue", "Invite",
                   24);
        }
        return row;
    }

  private:
    engine::Resources& res_;
};

// A list with no row to show says why instead of standing blank.
class EmptyListHint : public engine::Component {
  public:
    engine::Ref<account::FacebookFriendsMenu> menu;
    engine::Ref<engine::Text> text;

    // Chooses among three states: no rows at all, rows that are all hidden while a filter is
    // typed, and everything else, which needs no hint. With five rows and a filter matching none,
    // any is true and shown is false, so the no-match text appears.
    void Update() override {
        if (!menu || !text) return;
        bool any = false, shown = false;
        // Empty references are skipped, so a list holding nothing else counts as having no rows.
        // activeSelf reads the row's own switch, whatever the state of its parents.
        for (const auto& row : menu->friendsObjects)
            if (row) {
                any = true;
                shown |= row->activeSelf();
            }
        const auto* field = menu->filterInputField
                                ? menu->filterInputField->GetComponent<engine::InputField>()
                                : nullptr;
        const bool filtering = field && !field->text().empty();
        // Rows waiting for their names are not an empty list.
        text->text = !any ? kNoFriendsText : filtering && !shown ? kNoMatchText : "";
        // The hint's object is on exactly when it has something to say.
        text->gameObject().SetActive(!text->text.empty());
    }
};

}  // namespace

account::FacebookFriendsMenu& BuildFriendsWindow(engine::Application& app, GameObject& parent) {
    Builder b(app);
    // The holder stays active with the component on it; only the window beneath it is switched on
    // and off.
    GameObject& holder = b.Child(parent, "FacebookFriendsMenu", true, {}, {0, 0});
    auto& menu = holder.AddComponent<account::FacebookFriendsMenu>();
    // The window dims the menu under it, which it covers only in part, and takes its taps.
    GameObject& window = b.Child(holder, "FriendsMenu", false, {}, kScreenSize);
    window.AddComponent<engine::Image>().color = kDim;
    GameObject& panel = b.Child(window, "Panel", true, {}, kWindowSize);
    b.Picture(panel, "Sprites/panel").type = engine::ImageType::Sliced;
    b.Label(panel, "Title", {0, 530}, {400, 56}, 40, "Friends").bold = true;
    auto& close = b.Button(panel, "CloseButton", {288, 530}, {72, 72}, "Sprites/button_close");
    // The handler goes through the menu's own hideFriends and checks the reference first, as the
    // button may outlast the component.
    close.onClick.AddListener([m = engine::Ref<account::FacebookFriendsMenu>(&menu)] {
        if (m) m->hideFriends();
    });
    // The field draws its text dark: it stands on a light panel with a dark edge.
    GameObject& edge = b.Child(panel, "FilterEdge", true, {0, 446}, {604, 72});
    b.Picture(edge, "Sprites/panel_dark").type = engine::ImageType::Sliced;
    // The field is 12 smaller than its edge in both directions, which leaves a dark border 6 wide
    // all round.
    GameObject& filter = b.Child(edge, "FilterInputField", true, {}, {592, 60});
    b.Picture(filter, "Sprites/panel").type = engine::ImageType::Sliced;
    auto& field = filter.AddComponent<engine::InputField>();
    field.placeholder = "Search friends";
    field.characterLimit = 32;
    // The rows scroll inside the list's panel.
    GameObject& view = b.Child(panel, "ListView", true, {0, -36}, kListSize);
    auto& scroll = view.AddComponent<engine::ScrollRect>();
    GameObject& list = b.Child(view, "List", true, {}, kListSize);
    scroll.content = &list;
    // The hint belongs to the panel and not to the list, so it neither scrolls nor counts as a
    // row.
    auto& hint = b.Label(panel, "EmptyListHint", {0, 300}, {560, 100}, 26);
    hint.color = engine::Color::Hex(0x546E7A);
    hint.gameObject().SetActive(false);
    // The watcher sits on the panel and not on the hint, because it switches the hint's own object
    // off.
    auto& hints = panel.AddComponent<EmptyListHint>();
    hints.menu = &menu;
    hints.text = &hint;
    // The inactive holder keeps both row templates out of sight, even if one of them is itself
    // switched on.
    GameObject& templates = b.Child(panel, "Templates", false);
    menu.friendPrefab2 = &b.Row(templates, "PlayFabFriend", true);
    menu.friendPrefab = &b.Row(templates, "FacebookFriend", false);

    // The confirmation dims the whole screen, so that it stands out from the window under it
    // and the rows cannot be tapped meanwhile.
    GameObject& confirm = b.Child(holder, "ConfirmDialog", false, {0, 0}, kScreenSize);
    confirm.AddComponent<engine::Image>().color = kDim;
    // This button has no listener: it is there to take taps beside the box, which therefore do not
    // close the dialog.
    confirm.AddComponent<engine::Button>();
    GameObject& box = b.Child(confirm, "Panel", true, {}, {580, 320});
    b.Picture(box, "Sprites/panel").type = engine::ImageType::Sliced;
    auto& question = b.Label(box, "Text", {0, 60}, {520, 120}, 30);
    // No listener is added to the confirming button here; the menu receives the button below,
    // together with the question's text. Cancel needs nothing from the menu and simply hides the
    // dialog.
    auto& yes =
        b.Button(box, "ConfirmButton", {-130, -90}, {220, 80}, "Sprites/button_red", "Remove");
    auto& no =
        b.Button(box, "CancelButton", {130, -90}, {220, 80}, "Sprites/button_blue", "Cancel");
    no.onClick.AddListener([c = engine::Ref<GameObject>(&confirm)] {
        if (c) c->SetActive(false);
    });

    menu.list = &list;
    menu.friendsMenu = &window;
    menu.filterInputField = &filter;
    menu.confirmDialog = &confirm;
    menu.confirmDialogText = &question.gameObject();
    menu.confirmDialogButton = &yes.gameObject();
    return menu;
}

account::PhotonChatListener& BuildInvitationDialog(engine::Application& app, GameObject& parent) {
    Builder b(app);
    GameObject& holder = b.Child(parent, "InvitationDialog", true, {}, {600, 440});
    // The listener sits on the active holder, so hiding the dialog beneath it does not switch the
    // listener's own object off.
    auto& listener = holder.AddComponent<account::PhotonChatListener>();
    // The dialog dims the whole menu and takes its taps: an answer is asked for.
    GameObject& dialog = b.Child(holder, "Dialog", false, {}, kScreenSize);
    dialog.AddComponent<engine::Image>().color = kDim;
    dialog.AddComponent<engine::Button>();
    // The animator belongs to the full-screen dialog, so the end of the hide state removes the
    // dimming along with the panel.
    listener.animator = &b.DialogAnimator(dialog, account::kInvitationDialogShow);
    GameObject& d = b.Child(dialog, "Panel", true, {0, 120}, {600, 440});
    b.Picture(d, "Sprites/panel").type = engine::ImageType::Sliced;
    b.Label(d, "Title", {0, 170}, {520, 50}, 34, "Private game").bold = true;
    listener.text = &b.Label(d, "Text", {0, 84}, {540, 100}, 28).gameObject();
    // Label, coin and amount form one line without overlap: -190 to -30, -30 to 18 and 20 to 180.
    // The amount is left-aligned so that it stays next to the coin whatever its length.
    b.Label(d, "StakeLabel", {-110, -10}, {160, 50}, 28, "Stake:");
    b.Picture(b.Child(d, "Coin", true, {-6, -10}, {48, 48}), "Sprites/coin");
    auto& stake = b.Label(d, "PayoutCoinsText", {100, -10}, {160, 50}, 32);
    stake.bold = true;
    stake.alignment = engine::TextAnchor::MiddleLeft;
    listener.payoutCoinsText = &stake.gameObject();
    const engine::Ref<account::PhotonChatListener> l(&listener);
    auto& accept =
        b.Button(d, "AcceptButton", {-140, -136}, {220, 84}, "Sprites/button_green", "Accept");
    // The three answers differ only in the word passed to hideDialog, so the listener learns from
    // it which button was pressed.
    accept.onClick.AddListener([l] {
        if (l) l->hideDialog("accepted");
    });
    auto& reject =
        b.Button(d, "RejectButton", {140, -136}, {220, 84}, "Sprites/button_red", "Decline");
    reject.onClick.AddListener([l] {
        if (l) l->hideDialog("declined");
    });
    // OK covers -110 to 110 and would overlap Accept, which covers -250 to -30, and Decline on the
    // other side. It therefore starts hidden and should be shown only in place of those two.
    auto& ok = b.Button(d, "OkButton", {0, -136}, {220, 84}, "Sprites/button_blue", "OK");
    ok.gameObject().SetActive(false);
    ok.onClick.AddListener([l] {
        if (l) l->hideDialog("ok");
    });
    listener.acceptButton = &accept.gameObject();
    listener.rejectButton = &reject.gameObject();
    listener.okButton = &ok.gameObject();
    return listener;
}

}  // namespace tumbora::menu
