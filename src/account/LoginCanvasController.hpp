#pragma once
// The login scene's screens and their buttons: the login screen (guest, e-mail, social
// network), the e-mail login, registration and recovery dialogs, and the loading screen; and
// the automatic login of the stored login type. The requests themselves are the persistent
// manager's (PlayFabManager); the social network's are the social component's, reached through
// the hooks below.
#include <functional>

#include "platform/engine/Component.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::engine {
class GameObject;
class InputField;
class Text;
class Button;
}  // namespace tumbora::engine

namespace tumbora::net {
class PlayFabManager;
}

namespace tumbora::account {

class LoginCanvasController : public engine::Component {
  public:
    engine::Ref<net::PlayFabManager> playFabManager;
    engine::Ref<engine::GameObject> loginCanvas;   // the login screen
    engine::Ref<engine::GameObject> splashCanvas;  // the loading screen
    engine::Ref<engine::GameObject> idLoginDialog, idRegisterDialog, forgetPasswordDialog;
    engine::Ref<engine::InputField> loginEmail, loginPassword;
    engine::Ref<engine::InputField> regiterEmail, registerPassword, registerNickname;
    engine::Ref<engine::InputField> resetPasswordEmail, resetPasswordCode, resetPasswordNew;
    engine::Ref<engine::GameObject> loginInvalidEmailorPassword;
    engine::Ref<engine::Text> registerInvalidInput, resetPasswordInformationText;
    engine::Ref<engine::Button> facebookLoginButton, guestLoginButton;

    // The social network's sign-in from the login screen's button, its account link, and the
    // automatic sign-in of the stored type "Facebook": set where the social component exists.
    std::function<void()> onSocialLogin;
    std::function<void()> onSocialLink;
    std::function<void()> onSocialAutoLogin;

    // A login was started from this screen (or automatically); buttons no longer send.
    bool LoggedIn = false;

    // Hands the screen's fields and messages to the manager.
    void Start() override;

    void GuestLogin();
    void IDLoginButtonPressed();
    void showRegisterDialog();
    void showForgetPasswordDialog();
    void CloseLoginDialog();
    void CloseRegisterDialog();
    void CloseForgetPasswordDialog();
    void EmailLogin();
    void Register();
    void SendRecoveryMail();
    void ResetWithCode();
    void FBLoginWithoutLink();
    void FBLinkAccount();
    // Hides the login screen, shows the loading screen.
    void showLoadingCanvas();
    // The automatic login of the stored "LoggedType": "Guest", "EmailAccount" or "Facebook";
    // nothing without one (the login screen waits for the player).
    void initSession();
    // The social network's sign-in was cancelled or failed: its and the guest buttons work again.
    void SocialLoginCancelled();

  private:
    void WireManager();
};

}  // namespace tumbora::account
