#pragma once
// Settings, the profile editor, the menu's rename dialog, the background music and the in-game
// showing of a local notification when the desktop has no notification service.
//
// Stored switches are inverted: 1 means off, 0 or absent means on.
#include <string>
#include <vector>

#include "platform/engine/Audio.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/LocalNotifications.hpp"

namespace tumbora::menu {

// Applies the stored sound switch to the device's listener (1.0 on, 0 off).
void ApplySoundSetting(engine::Application& app);

class SettingsWindowController : public engine::Component {
  public:
    engine::Ref<engine::Toggle> sounds, vibrations, notifications, friendRequests,
        privateRoomRequests;
    void Start() override;
    // The handlers: each stores 1 - value (1 for on) under its key.
    void Sounds(bool on);
    void Vibrations(bool on);
    void Notifications(bool on);
    void FriendRequests(bool on);
    void PrivateRoomRequests(bool on);

  private:
    void Store(const std::string& key, bool on);
};

// An avatar button of the profile window: its picture and its border.
class ProfilePictureController : public engine::Component {
  public:
    engine::Ref<engine::GameObject> picture, border;
};

class EditProfileController : public engine::Component {
  public:
    engine::Ref<engine::InputField> changeName;
    engine::Ref<engine::GameObject> gridView;
    engine::Ref<engine::GameObject> buttonPrefab;  // with a ProfilePictureController
    std::string avatarIndex;                       // a decimal index, or "fb"
    engine::Ref<engine::GameObject> PlayerNameMain, PlayerAvatarMain;
    std::vector<engine::Ref<engine::GameObject>> buttons;  // the borders

    void Start() override;
    void ClickButton(const std::string& index, engine::GameObject& border);
    void Save();

  private:
    void AddButton(const std::string& index, const engine::SpriteRef& picture, int place);
};

// The menu's short rename dialog (InitMenuScript.showChangeDialog and changeUserName call it).
class RenameDialog : public engine::Component {
  public:
    engine::Ref<engine::InputField> input;
    engine::Ref<engine::GameObject> tooShort;
    engine::Ref<engine::GameObject> PlayerNameMain;
    void showChangeDialog();
    void changeUserName();
};

// One persistent music player: the first made becomes the device's instance and survives scene
// loads; a later one removes its own object.
class BGSoundScript : public engine::Component {
  public:
    static BGSoundScript* Instance();
    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    engine::AudioSource* source() const { return source_.get(); }

  private:
    bool duplicate_ = false;
    engine::Ref<engine::AudioSource> source_;
};

// Shows a due local notification at the top of the screen for a few seconds.
class NotificationBanner : public engine::Component {
  public:
    void Start() override;
    void OnDestroy() override;
    void Show(const services::LocalNotification& n);
    static constexpr double kSeconds = 6;

  private:
    std::uint64_t listener_ = 0;
};

inline const std::string kSettingsWindowName = "SettingsWindow";
inline const std::string kProfileWindowName = "ProfileWindow";
inline const std::string kRenameDialogName = "RenameDialog";
inline const std::string kTooShortText = "Name is too short";

engine::GameObject& BuildSettingsWindow(engine::GameObject& canvas);
// `nameMain`, `avatarMain`: the menu's own name label and avatar image, when it has them.
engine::GameObject& BuildProfileWindow(engine::GameObject& canvas,
                                       engine::GameObject* nameMain = nullptr,
                                       engine::GameObject* avatarMain = nullptr);
engine::GameObject& BuildRenameDialog(engine::GameObject& canvas,
                                      engine::GameObject* nameMain = nullptr);
void OpenSettings(engine::Application& app);
void OpenProfile(engine::Application& app);

// The objects of this layer that live across scenes: the advert controllers, the music and the
// notification banner. Made once; later calls find them.
void CreatePersistentMenuObjects(engine::Application& app);

}  // namespace tumbora::menu
