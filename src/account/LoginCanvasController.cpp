/*
 * Switches the login scene between its screen, its dialogs and the loading screen by activating
 * and deactivating objects, and forwards button presses. Start gives the manager references to the
 * input fields, so the e-mail, registration and recovery handlers call it without arguments.
 * Social sign-ins go out through hooks instead. LoggedIn blocks further guest or social sign-ins
 * from the buttons once a guest or stored login has begun.
 */
#include "account/LoginCanvasController.hpp"

#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::account {

namespace {
void Show(const engine::Ref<engine::GameObject>& object, bool shown) {
    if (object) object->SetActive(shown);
}
void Clear(const engine::Ref<engine::InputField>& field) {
    if (field) field->SetText({});
}
void HideText(const engine::Ref<engine::Text>& text) {
    if (text) text->gameObject().SetActive(false);
}
}  // namespace

void LoginCanvasController::Start() {
    WireManager();
}

// Copies references, not contents, so the manager works on the same fields the player types into.
// This runs once, from Start: a reference assigned to this component later does not reach the
// manager, and without a manager nothing is wired.
void LoginCanvasController::WireManager() {
    net::PlayFabManager* m = playFabManager.get();
    if (!m) return;
    m->loginEmail = loginEmail;
    m->loginPassword = loginPassword;
    m->loginInvalidEmailorPassword = loginInvalidEmailorPassword;
    // The manager's loginCanvas is the e-mail dialog; this class's own loginCanvas goes to its
    // loginScreen below. Swapping the two would hand it the wrong screen.
    m->loginCanvas = idLoginDialog;
    m->regiterEmail = regiterEmail;
    m->registerPassword = registerPassword;
    m->registerNickname = registerNickname;
    m->registerInvalidInput = registerInvalidInput;
    m->registerCanvas = idRegisterDialog;
    m->resetPasswordEmail = resetPasswordEmail;
    m->resetPasswordCode = resetPasswordCode;
    m->resetPasswordNew = resetPasswordNew;
    m->resetPasswordInformationText = resetPasswordInformationText;
    m->loginScreen = loginCanvas;
    m->splashCanvas = splashCanvas;
}

void LoginCanvasController::showLoadingCanvas() {
    Show(loginCanvas, false);
    Show(splashCanvas, true);
}

void LoginCanvasController::GuestLogin() {
    if (LoggedIn || !playFabManager) return;
    // Set before the request goes out, so a second press returns at the test above.
    LoggedIn = true;
    showLoadingCanvas();
    playFabManager->Login();
}

void LoginCanvasController::IDLoginButtonPressed() {
    Show(loginCanvas, false);
    Show(idLoginDialog, true);
}

void LoginCanvasController::showRegisterDialog() {
    Show(idLoginDialog, false);
    Show(idRegisterDialog, true);
}

void LoginCanvasController::showForgetPasswordDialog() {
    Show(forgetPasswordDialog, true);
    Show(idLoginDialog, false);
}

// Clearing empties the fields the manager also refers to, so typed credentials do not reappear
// when the dialog is reopened. Moving on to registration or recovery only hides this dialog and
// keeps its text.
void LoginCanvasController::CloseLoginDialog() {
    Show(loginInvalidEmailorPassword, false);
    Clear(loginEmail);
    Clear(loginPassword);
    Show(loginCanvas, true);
    Show(idLoginDialog, false);
}

void LoginCanvasController::CloseRegisterDialog() {
    Clear(regiterEmail);
    Clear(registerPassword);
    Clear(registerNickname);
    HideText(registerInvalidInput);
    Show(loginCanvas, true);
    Show(idRegisterDialog, false);
}

void LoginCanvasController::CloseForgetPasswordDialog() {
    Clear(resetPasswordEmail);
    Clear(resetPasswordCode);
    Clear(resetPasswordNew);
    HideText(resetPasswordInformationText);
    Show(forgetPasswordDialog, false);
    Show(loginCanvas, true);
}

void LoginCanvasController::EmailLogin() {
    if (playFabManager) playFabManager->LoginWithEmailAccount();
}

void LoginCanvasController::Register() {
    if (playFabManager) playFabManager->RegisterNewAccountWithID();
}

void LoginCanvasController::SendRecoveryMail() {
    if (playFabManager) playFabManager->resetPassword();
}

void LoginCanvasController::ResetWithCode() {
    if (playFabManager) playFabManager->ResetPasswordWithCode();
}

void LoginCanvasController::FBLoginWithoutLink() {
    if (LoggedIn) return;
    if (!onSocialLogin) {
        app().log().warn("The social network's sign-in is not part of this program");
        return;
    }
    // Both buttons are locked before the hook runs: if it reports a cancel at once through
    // SocialLoginCancelled, the unlock comes last and stays. LoggedIn is not set here, so that
    // unlock is enough for another try.
    if (facebookLoginButton) facebookLoginButton->interactable = false;
    if (guestLoginButton) guestLoginButton->interactable = false;
    onSocialLogin();
}

void LoginCanvasController::FBLinkAccount() {
    if (onSocialLink) onSocialLink();
}

void LoginCanvasController::SocialLoginCancelled() {
    if (facebookLoginButton) facebookLoginButton->interactable = true;
    if (guestLoginButton) guestLoginButton->interactable = true;
}

void LoginCanvasController::initSession() {
    auto& prefs = app().prefs();
    if (!prefs.HasKey("LoggedType") || !playFabManager) return;
    const std::string type = prefs.GetString("LoggedType");
    LoggedIn = true;
    showLoadingCanvas();
    if (type == "Facebook") {
        if (onSocialAutoLogin)
            onSocialAutoLogin();
        else
            app().log().warn(
                "Stored login type Facebook: the social network's sign-in is not "
                "part of this program");
    } else if (type == "EmailAccount") {
        playFabManager->LoginWithEmailAccount();
    } else {
        // Stored values other than "Facebook" and "EmailAccount" end here, so "Guest" and an
        // unknown type take the same login.
        playFabManager->Login();
    }
}

}  // namespace tumbora::account
