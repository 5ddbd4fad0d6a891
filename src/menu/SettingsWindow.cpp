/*
 * Runs the settings, profile and rename windows, the background music and the in-game notification
 * banner. The Build functions lay out each window and hand its controls to a controller component,
 * whose Start fills them from the preferences or the player record. Switch changes are stored at
 * once, while profile and name changes wait for their button. The Open functions find a built
 * window by name and do nothing if there is none. The music player and the banner live on root
 * objects that survive scene loads, so they are created once and guarded against duplicates.
 */
#include "menu/SettingsWindow.hpp"

#include "game/GameManager.hpp"
#include "game/MyPlayerData.hpp"
#include "game/StaticStrings.hpp"
#include "menu/AdControllerNew.hpp"
#include "menu/FortuneWheelManager.hpp"
#include "menu/MenuWidgets.hpp"
#include "net/PlayFabManager.hpp"
#include "net/StaticGameVariablesController.hpp"
#include "platform/engine/Application.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::menu {

using account::MyPlayerData;
using engine::Color;
using engine::GameObject;
using game::GameManager;
using game::StaticStrings;

namespace {

// The device's one music player.
struct MusicHolder {
    engine::Ref<BGSoundScript> instance;
};

// A switch's look follows its state: green "ON", red "OFF".
class SwitchLook : public engine::Component {
  public:
    // Polls the toggle each frame and not its change event, because SettingsWindowController sets
    // the state without notifying and clears the toggle's listeners.
    void Update() override {
        auto* toggle = GetComponent<engine::Toggle>();
        if (!toggle || toggle->isOn() == shown_) return;
        shown_ = toggle->isOn();
        if (auto* image = GetComponent<engine::Image>())
            image->sprite = app().resources().LoadSprite(shown_ ? "Sprites/button_green"
                                                                : "Sprites/button_red");
        if (auto* state = gameObject().Find("State"))
            if (auto* text = state->GetComponent<engine::Text>())
                text->text = shown_ ? "ON" : "OFF";
    }

  private:
    // Starts true to match the green "ON" that BuildSettingsWindow draws; with another starting
    // value the first look could stay wrong until the switch changed.
    bool shown_ = true;
};

void SetLabel(GameObject* o, const std::string& text) {
    if (!o) return;
    if (auto* t = o->GetComponent<engine::Text>()) t->text = text;
}

// The target may show its picture through an Image or a RawImage; whichever it has is set.
void SetPicture(GameObject* o, const engine::SpriteRef& sprite) {
    if (!o) return;
    if (auto* image = o->GetComponent<engine::Image>()) image->sprite = sprite;
    if (auto* raw = o->GetComponent<engine::RawImage>()) raw->texture = sprite;
}

const std::vector<engine::SpriteRef>* BuiltInAvatars(engine::Application& app) {
    // Returns a pointer into the component's own list, so use it at once and don't keep it. The
    // result is null when the container or its component is absent.
    if (auto* holder = app.FindIncludingInactive("StaticGameVariablesContainer"))
        if (auto* statics = holder->GetComponent<net::StaticGameVariablesController>())
            return &statics->avatars;
    return nullptr;
}

}  // namespace

void ApplySoundSetting(engine::Application& app) {
    // The preference is an "off" flag: 1 means muted, and any other value plays at full volume.
    app.device().SetAudioVolume(app.prefs().GetInt(StaticStrings::SoundsKey) == 1 ? 0.0f : 1.0f);
}

// ---- settings

void SettingsWindowController::Start() {
    auto& prefs = app().prefs();
    (void)prefs.GetInt(StaticStrings::PrefsBgMusic);  // read, as the window always did; no switch
    // Each row ties a toggle to its preference key and its handler, so a new switch needs one more
    // row here besides its handler and its row in the window.
    const std::pair<engine::Ref<engine::Toggle>*,
                    std::pair<const std::string*, void (SettingsWindowController::*)(bool)>>
        switches[] = {
            {&sounds, {&StaticStrings::SoundsKey, &SettingsWindowController::Sounds}},
            {&vibrations, {&StaticStrings::VibrationsKey, &SettingsWindowController::Vibrations}},
            {&notifications,
             {&StaticStrings::NotificationsKey, &SettingsWindowController::Notifications}},
            {&friendRequests,
             {&StaticStrings::FriendsRequestesKey, &SettingsWindowController::FriendRequests}},
            {&privateRoomRequests,
             {&StaticStrings::PrivateRoomKey, &SettingsWindowController::PrivateRoomRequests}},
        };
    for (const auto& [toggle, what] : switches) {
        // A window may leave out a switch; its Ref is then empty and the row is skipped.
        if (!*toggle) continue;
        auto& t = **toggle;
        // Set without notifying, since showing a stored value must not run the handler and write
        // it back. The comparison undoes the inversion made in Store: a stored 1 shows as off.
        t.SetIsOnWithoutNotify(prefs.GetInt(*what.first) != 1);
        // Drops every listener on the toggle, so a listener of your own has to be added after this
        // Start.
        t.onValueChanged.RemoveAllListeners();
        t.onValueChanged.AddListener(
            [self = engine::Ref<SettingsWindowController>(this), handler = what.second](bool on) {
                if (self) (self.get()->*handler)(on);
            });
    }
}

void SettingsWindowController::Store(const std::string& key, bool on) {
    // Stored inverted: on writes 0 and off writes 1. Code that reads these keys has to compare
    // with 1 for "off", as ApplySoundSetting does.
    app().prefs().SetInt(key, 1 - (on ? 1 : 0));
    app().prefs().Save();
}

void SettingsWindowController::Sounds(bool on) {
    Store(StaticStrings::SoundsKey, on);
    // Applied to the device as well as stored, so the change is heard at once.
    app().device().SetAudioVolume(on ? 1.0f : 0.0f);
}

void SettingsWindowController::Vibrations(bool on) {
    Store(StaticStrings::VibrationsKey, on);
}

void SettingsWindowController::Notifications(bool on) {
    Store(StaticStrings::NotificationsKey, on);
    // Turning the switch off also withdraws the fortune wheel's notification. Turning it on again
    // schedules nothing here.
    if (!on)
        if (auto* n = app().Service<services::LocalNotifications>())
            n->Cancel(FortuneWheelManager::kNotificationId);
}

void SettingsWindowController::FriendRequests(bool on) {
    Store(StaticStrings::FriendsRequestesKey, on);
}

void SettingsWindowController::PrivateRoomRequests(bool on) {
    Store(StaticStrings::PrivateRoomKey, on);
}

// ---- the profile

void EditProfileController::Start() {
    auto& gm = GameManager::Instance();
    // Read before the buttons are made, because AddButton compares against it to colour the
    // current choice green.
    avatarIndex = gm.myPlayerData.GetAvatarIndex();
    if (changeName) changeName->SetTextWithoutNotify(gm.nameMy);
    int place = 0;
    // The Facebook picture, when there is one, takes place 0 and shifts the built-in ones by one
    // cell. Place only sets the position; the index that gets saved remains "fb" or the picture's
    // number in the list.
    if (gm.facebookAvatar) AddButton("fb", gm.facebookAvatar, place++);
    if (const auto* avatars = BuiltInAvatars(app()))
        for (size_t i = 0; i < avatars->size(); ++i)
            AddButton(std::to_string(i), (*avatars)[i], place++);
}

void EditProfileController::AddButton(const std::string& index, const engine::SpriteRef& picture,
                                      int place) {
    if (!gridView || !buttonPrefab) return;
    constexpr int kColumns = 5;
    GameObject& b = gridView->CreateChild("Avatar_" + index);
    // Copies the whole transform from the prefab, then the next statement replaces just the
    // position.
    b.transform() = buttonPrefab->transform();
    // Five columns, 120 apart, filled row by row. Place 7 is column 2 of row 1, so x = -240 + 240
    // = 0 and y = 180 - 120 = 60.
    b.transform().anchoredPosition = {-240.0f + 120.0f * float(place % kColumns),
                                      180.0f - 120.0f * float(place / kColumns)};
    GameObject& border = Child(b, "Border", {}, {112, 112});
    Picture(border, "Sprites/avatar_frame", {112, 112},
            index == avatarIndex ? Color::Hex(0x43A047) : Color::White());
    GameObject& face = Child(b, "Picture", {}, {96, 96});
    face.AddComponent<engine::Image>().sprite = picture;
    auto& holder = b.AddComponent<ProfilePictureController>();
    holder.picture = &face;
    holder.border = &border;
    // Collected so that ClickButton can turn every border white again before marking the new
    // choice.
    buttons.emplace_back(&border);
    // The index is captured by value, because the parameter is a reference that won't outlive this
    // call.
    b.AddComponent<engine::Button>().onClick.AddListener(
        [self = engine::Ref<EditProfileController>(this), index,
         ref = engine::Ref<GameObject>(&border)] {
            if (self && ref) self->ClickButton(index, *ref);
        });
}

void EditProfileController::ClickButton(const std::string& index, GameObject& border) {
    // Only remembers and marks the choice; the player record changes when Save runs.
    avatarIndex = index;
    for (auto& b : buttons)
        if (b)
            if (auto* image = b->GetComponent<engine::Image>()) image->color = Color::White();
    if (auto* image = border.GetComponent<engine::Image>()) image->color = Color::Hex(0x43A047);
}

void EditProfileController::Save() {
    auto& gm = GameManager::Instance();
    // Without a name field the current name is written back unchanged.
    const std::string name = changeName ? changeName->text() : gm.nameMy;
    gm.myPlayerData.UpdateUserData(
        {{MyPlayerData::AvatarIndexKey, avatarIndex}, {MyPlayerData::PlayerName, name}});
    if (name == StaticStrings::addCoinsHackString())
        if (auto* manager = gm.playfabManager.get()) manager->addCoinsRequest(1000000);
    // The objects given to BuildProfileWindow come first; without them the ones registered with
    // GameManager are used.
    GameObject* nameMain = PlayerNameMain ? PlayerNameMain.get() : gm.myNameGameObject.get();
    GameObject* avatarMain =
        PlayerAvatarMain ? PlayerAvatarMain.get() : gm.myAvatarGameObject.get();
    SetLabel(nameMain, name);
    gm.nameMy = name;
    // Stays empty if the index names no picture, and that empty value is then what the avatar and
    // avatarMy receive.
    engine::SpriteRef picture;
    if (avatarIndex == "fb") {
        picture = gm.facebookAvatar;
    } else if (const auto* avatars = BuiltInAvatars(app())) {
        // stoul throws on text that isn't a number. The catch lets the save go on and close the
        // window, and the bound check below covers a number beyond the list.
        try {
            const size_t i = std::stoul(avatarIndex);
            if (i < avatars->size()) picture = (*avatars)[i];
        } catch (const std::exception&) {
        }
    }
    SetPicture(avatarMain, picture);
    gm.avatarMy = picture;
    gameObject().SetActive(false);
}

// ---- the rename dialog

void RenameDialog::showChangeDialog() {
    // The dialog object is reused, so the warning and the text of the last use are cleared before
    // it opens.
    if (tooShort) tooShort->SetActive(false);
    if (input) input->SetTextWithoutNotify("");
    Open(gameObject());
}

void RenameDialog::changeUserName() {
    auto& gm = GameManager::Instance();
    const std::string name = input ? input->text() : "";
    if (name == StaticStrings::addCoinsHackString()) {
        if (auto* manager = gm.playfabManager.get()) manager->addCoinsRequest(1000000);
        gameObject().SetActive(false);
        return;
    }
    // An empty name shows the warning and leaves the dialog open for another try.
    if (name.empty()) {
        if (tooShort) tooShort->SetActive(true);
        return;
    }
    auto* backend = app().Service<services::BackendClient>();
    auto* manager = gm.playfabManager.get();
    // The request needs both: the back-end to send it and the manager for the player's id.
    // Otherwise the name stays as it was and only a log line tells of it.
    if (backend && manager) {
        engine::Application& app = this->app();
        // The answers can come after the dialog or the scene is gone, so the callbacks hold the
        // label as a Ref and never capture the dialog itself.
        engine::Ref<GameObject> label =
            PlayerNameMain ? PlayerNameMain : engine::Ref<GameObject>(gm.myNameGameObject.get());
        // Two requests in a row: the display name first, and the player's public data only after
        // that succeeded. Local state changes in the last callback, so a failure in either step
        // leaves the old name on screen and in the preferences.
        backend->UpdateUserTitleDisplayName(
            manager->PlayFabId,
            [&app, backend, name, label](const std::string&) {
                backend->UpdateUserData(
                    {{MyPlayerData::PlayerName, name}}, services::UserDataPermission::Public,
                    [&app, name, label] {
                        auto& gm = GameManager::Instance();
                        app.prefs().SetString(StaticStrings::GuestPlayerNameKey, name);
                        app.prefs().Save();
                        gm.nameMy = name;
                        // Only an entry that already exists in the loaded data is updated; none is
                        // added here.
                        if (gm.myPlayerData.data)
                            if (auto it = gm.myPlayerData.data->find(MyPlayerData::PlayerName);
                                it != gm.myPlayerData.data->end())
                                it->second = name;
                        SetLabel(label.get(), name);
                    },
                    [&app](const services::BackendError& e) {
                        app.log().warn("Data updated error {}", e.message);
                    });
            },
            [&app](const services::BackendError& e) {
                app.log().warn("Title Display name updated error: {}", e.code);
            });
    } else {
        app().log().warn("rename: no back-end or player manager; the name is kept");
    }
    // Closes without waiting for the answers, so a failed rename shows up in the log and not in
    // the dialog.
    gameObject().SetActive(false);
}

// ---- music

BGSoundScript* BGSoundScript::Instance() {
    // Null until a player has woken and again after it is destroyed; CreatePersistentMenuObjects
    // relies on that.
    return engine::Application::Current().Singleton<MusicHolder>().instance.get();
}

void BGSoundScript::Awake() {
    auto& holder = app().Singleton<MusicHolder>();
    // The first player to wake wins. A later one, for example from a scene that holds its own,
    // marks itself and is destroyed, so the running music isn't doubled or restarted.
    if (holder.instance && holder.instance.get() != this) {
        duplicate_ = true;
        app().Destroy(gameObject());
        return;
    }
    holder.instance = this;
    app().DontDestroyOnLoad(gameObject());
    // The stored mute has to be applied before Start plays the clip.
    ApplySoundSetting(app());
    source_ = GetComponent<engine::AudioSource>();
    // A source or clip already set up on the object is kept; the defaults fill in only what is
    // absent.
    if (!source_) source_ = &gameObject().AddComponent<engine::AudioSource>();
    if (!source_->clip) source_->clip = app().resources().LoadClip("Sounds/music");
    source_->loop = true;
    source_->volume = 0.5f;
}

void BGSoundScript::Start() {
    if (!duplicate_ && source_ && !source_->isPlaying()) source_->Play();
}

void BGSoundScript::OnDestroy() {
    if (duplicate_) return;
    auto& holder = app().Singleton<MusicHolder>();
    // Cleared only if the holder still points here, so that another player's entry is left alone.
    if (holder.instance.get() == this) holder.instance.reset();
}

// ---- the in-game notification

void NotificationBanner::Start() {
    // The banner must outlive scene loads, as its listener on the service stays registered until
    // OnDestroy.
    app().DontDestroyOnLoad(gameObject());
    if (auto* n = app().Service<services::LocalNotifications>())
        listener_ = n->inGame.AddListener(
            [self = engine::Ref<NotificationBanner>(this)](const services::LocalNotification& n) {
                if (self) self->Show(n);
            });
}

void NotificationBanner::OnDestroy() {
    if (auto* n = app().Service<services::LocalNotifications>())
        n->inGame.RemoveListener(listener_);
}

void NotificationBanner::Show(const services::LocalNotification& n) {
    GameObject* card = gameObject().Find("Card");
    if (!card) return;
    SetLabel(card->Find("Title"), n.title);
    SetLabel(card->Find("Message"), n.message);
    // Only the card is switched on and off. The banner object itself is not hidden, and it carries
    // this component and its timer.
    card->SetActive(true);
    gameObject().SetAsLastSibling();  // above the scene's own objects
    // Drops the timer of an earlier message. Without this, a message arriving one second before
    // the last one's time was up would vanish after that second.
    CancelInvoke("Hide");
    Invoke("Hide", kSeconds, [ref = engine::Ref<GameObject>(card)] {
        if (ref) ref->SetActive(false);
    });
}

// ---- the windows

GameObject& BuildSettingsWindow(GameObject& canvas) {
    GameObject& w = Window(canvas, kSettingsWindowName, "Settings", {620, 760});
    GameObject& panel = PanelOf(w);
    auto& settings = w.AddComponent<SettingsWindowController>();
    // Pairs each title with the address of the controller's Ref, which the loop fills in once the
    // toggle exists. The Refs must be set before the controller's Start, which skips empty ones.
    const std::pair<const char*, engine::Ref<engine::Toggle>*> rows[] = {
        {"Sounds", &settings.sounds},
        {"Vibrations", &settings.vibrations},
        {"Notifications", &settings.notifications},
        {"Friend requests", &settings.friendRequests},
        {"Private room requests", &settings.privateRoomRequests}};
    // Rows are 110 apart and centred on the panel: 220, 110, 0, -110 and -220.
    float y = 220;
    for (const auto& [title, toggle] : rows) {
        GameObject& row = Child(panel, std::string(title), {0, y}, {540, 90});
        auto& label = Label(row, "Label", {-90, 0}, title, 30, {340, 50});
        label.alignment = engine::TextAnchor::MiddleLeft;
        GameObject& sw = Child(row, "Toggle", {190, 0}, {130, 60});
        Picture(sw, "Sprites/button_green", {130, 60});
        auto& t = sw.AddComponent<engine::Toggle>();
        // On, green and "ON" are a matching start; Start then puts in the stored state and
        // SwitchLook follows it.
        t.SetIsOnWithoutNotify(true);
        auto& state = Label(sw, "State", {}, "ON", 24, {120, 50}, Color::White());
        state.bold = true;
        sw.AddComponent<SwitchLook>();
        *toggle = &t;
        y -= 110;
    }
    return w;
}

GameObject& BuildProfileWindow(GameObject& canvas, GameObject* nameMain, GameObject* avatarMain) {
    GameObject& w = Window(canvas, kProfileWindowName, "Edit profile", {660, 1000});
    GameObject& panel = PanelOf(w);
    auto& profile = w.AddComponent<EditProfileController>();
    Label(panel, "NameCaption", {-170, 360}, "Your name", 26, {260, 40});
    GameObject& field = Child(panel, "NameField", {0, 300}, {520, 70});
    Picture(field, "", {520, 70}, Color::Hex(0xFFFFFF));
    // The frame is 8 units larger than the field each way, leaving a border of 4 on every side. It
    // is created after the field, so it takes the field's sibling index to end up behind it.
    Picture(Child(panel, "NameFrame", {0, 300}, {528, 78}), "", {528, 78}, Color::Hex(0x90A4AE))
        .gameObject()
        .SetSiblingIndex(field.GetSiblingIndex());
    auto& input = field.AddComponent<engine::InputField>();
    input.characterLimit = 20;
    input.placeholder = "Your name";
    profile.changeName = &input;
    Label(panel, "AvatarCaption", {-170, 230}, "Your picture", 26, {260, 40});
    profile.gridView = &Child(panel, "Avatars", {0, -40}, {620, 500});
    // A hidden template: AddButton reads its transform and nothing else, and adds the border,
    // picture and button itself.
    GameObject& prefab = Child(w, "AvatarButton", {}, {112, 112}, false);
    profile.buttonPrefab = &prefab;
    // Either target may be null; Save then falls back to GameManager's objects.
    profile.PlayerNameMain = nameMain;
    profile.PlayerAvatarMain = avatarMain;
    auto& promo =
        Label(panel, "Promo", {0, -330}, "Enter a promotional code as your name to get a gift", 20,
              {560, 40}, Color::Hex(0x555555));
    promo.wrap = true;
    TextButton(panel, "SaveButton", {0, -410}, "Sprites/button_green", "Save")
        .onClick.AddListener([ref = engine::Ref<EditProfileController>(&profile)] {
            if (ref) ref->Save();
        });
    return w;
}

GameObject& BuildRenameDialog(GameObject& canvas, GameObject* nameMain) {
    GameObject& w = Window(canvas, kRenameDialogName, "Change name", {580, 440});
    GameObject& panel = PanelOf(w);
    auto& dialog = w.AddComponent<RenameDialog>();
    GameObject& field = Child(panel, "NameField", {0, 50}, {480, 70});
    Picture(field, "", {480, 70}, Color::White());
    auto& input = field.AddComponent<engine::InputField>();
    input.characterLimit = 20;
    input.placeholder = "New name";
    dialog.input = &input;
    auto& tooShort =
        Label(panel, "TooShort", {0, -20}, kTooShortText, 24, {400, 36}, Color::Hex(0xD32F2F));
    // Hidden until changeUserName meets an empty name.
    tooShort.gameObject().SetActive(false);
    dialog.tooShort = &tooShort.gameObject();
    dialog.PlayerNameMain = nameMain;
    TextButton(panel, "OkButton", {0, -120}, "Sprites/button_green", "OK")
        .onClick.AddListener([ref = engine::Ref<RenameDialog>(&dialog)] {
            if (ref) ref->changeUserName();
        });
    return w;
}

void OpenSettings(engine::Application& app) {
    if (auto* w = app.FindIncludingInactive(kSettingsWindowName)) Open(*w);
}

void OpenProfile(engine::Application& app) {
    if (auto* w = app.FindIncludingInactive(kProfileWindowName)) Open(*w);
}

// Can be called again for every menu scene: the music player and the banner are each made only if
// none exists yet.
void CreatePersistentMenuObjects(engine::Application& app) {
    CreateAdverts(app);
    if (!BGSoundScript::Instance()) app.CreateObject("BGSound").AddComponent<BGSoundScript>();
    // The root's name is the guard against a second banner, which would show every message twice.
    if (!app.FindIncludingInactive("NotificationBanner")) {
        GameObject& banner = app.CreateObject("NotificationBanner");
        banner.transform().sizeDelta = {720, 1280};
        banner.AddComponent<NotificationBanner>();
        // Starts hidden until a message comes. Show finds "Card", "Title" and "Message" by name,
        // so keep these in step with it.
        GameObject& card = Child(banner, "Card", {0, 560}, {680, 130}, false);
        Picture(card, "Sprites/panel_dark", {680, 130});
        // A tap puts it away before its time.
        card.AddComponent<engine::Button>().onClick.AddListener(
            [ref = engine::Ref<GameObject>(&card)] {
                // The hide timer keeps running after a tap; when it fires it just hides a card
                // that is already hidden.
                if (ref) ref->SetActive(false);
            });
        Picture(Child(card, "Icon", {-280, 0}, {80, 80}), "Sprites/wheel", {80, 80});
        auto& title = Label(card, "Title", {40, 28}, "", 28, {560, 40}, Color::White());
        title.bold = true;
        title.alignment = engine::TextAnchor::MiddleLeft;
        Label(card, "Message", {40, -22}, "", 26, {560, 40}, Color::White()).alignment =
            engine::TextAnchor::MiddleLeft;
    }
}

}  // namespace tumbora::menu
