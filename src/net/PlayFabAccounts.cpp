// E-mail accounts (sign-in, registration, recovery mail and reset with its code), the kept
// credentials, the account switch, and the manager's small scene duties: the loading screen,
// showMenu, the camera and microphone question, the pause notice and the scene-loaded hook.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "game/GameManager.hpp"
#include "game/MyPlayerData.hpp"
#include "net/ConnectionLostController.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/BackendClient.hpp"
#include "platform/services/CredentialStore.hpp"
#include "video/AgoraInterface.hpp"

namespace tumbora::net {

using account::MyPlayerData;
using game::GameManager;

namespace {

// Written to the prefs after an e-mail sign-in or registration and deleted when kept credentials
// are refused; registration also stores the same key and value in the account's user data.
constexpr const char* kLoggedTypeKey = "LoggedType";
constexpr const char* kEmailAccount = "EmailAccount";
constexpr const char* kInvalidInput = "Invalid input specified";
constexpr const char* kRecoverySent = "Email sent to your address. Check your inbox";
constexpr const char* kRecoveryUnknown = "Account with specified email doesn't exist";
constexpr const char* kResetDone = "Password changed. Sign in with the new password";
constexpr const char* kResetRefused = "The code is wrong or has expired";
// The answer to the camera and microphone question: 1 allowed, 0 refused; absent: never asked.
constexpr const char* kPermissionKey = "CameraMicrophonePermission";
constexpr const char* kCamera = "Camera";
constexpr const char* kMicrophone = "Microphone";
// Compared with std::string::size(), so it counts bytes and not letters: in UTF-8 text, three
// two-byte letters already reach 6.
constexpr std::size_t kMinPassword = 6;

// The address expression of the registration. Two changes make it PCRE2's: the conditionals
// test their condition as an explicit look-ahead ("(?(?=\")" for "(?(\")"), and it is applied
// without regard to case, since as written it refuses every address that begins with a capital
// letter, which are valid addresses.
constexpr const char* kEmailExpression =
    R"re(^(?(?=")(".+?(?<!\\)"@)|(([0-9a-z]((\.(?!\.))|[-!#\$%&'\*\+/=\?\^`\{\}\|~\w])*)(?<=[0-9a-z])@))(?(?=\[)(\[(\d{1,3}\.){3}\d{1,3}\])|(([0-9a-z][-\w]*[0-9a-z]*\.)+[a-z0-9][\-a-z0-9]{0,22}[a-z0-9]))$)re";

// A null reference is skipped, so the methods below also run in a scene that leaves some of these
// screens unset.
void SetActive(const engine::Ref<engine::GameObject>& object, bool active) {
    if (object) object->SetActive(active);
}
// Text and visibility change together: with `show` false the text is replaced and its object
// hidden, which is how resetPassword wipes the previous answer.
void SetText(const engine::Ref<engine::Text>& text, const std::string& value, bool show = true) {
    if (!text) return;
    text->text = value;
    text->gameObject().SetActive(show);
}
// An unset field reads as an empty string, so the sign-in and registration checks refuse it just
// as they refuse a blank one.
std::string Typed(const engine::Ref<engine::InputField>& field) {
    return field ? field->text() : std::string();
}

void ShowConnectionLost() {
    if (auto* dialog = GameManager::Instance().connectionLost.get()) dialog->showDialog();
}

}  // namespace

bool PlayFabManager::IsValidEmail(const std::string& email) {
    struct Compiled {
        pcre2_code* code = nullptr;
        Compiled() {
            int error = 0;
            PCRE2_SIZE offset = 0;
            // PCRE2_UTF treats pattern and address as UTF-8, and PCRE2_UCP lets \w match letters
            // beyond ASCII. The first and last characters before the @ still have to come from the
            // 0-9a-z class.
            code =
                pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kEmailExpression), PCRE2_ZERO_TERMINATED,
                              PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &error, &offset, nullptr);
        }
        // PCRE2 accepts a null code here, so a failed compile needs no check of its own.
        ~Compiled() { pcre2_code_free(code); }
    };
    // Compiled on the first call and reused after that; C++ guarantees that a local static is
    // initialised once even if several threads arrive together.
    static const Compiled expression;
    if (!expression.code) return false;
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(expression.code, nullptr);
    if (!match) return false;
    const int rc = pcre2_match(expression.code, reinterpret_cast<PCRE2_SPTR>(email.data()),
                               email.size(), 0, 0, match, nullptr);
    pcre2_match_data_free(match);
    // A match returns a positive count, whereas no match and errors such as malformed UTF-8 return
    // negative values, so one comparison refuses both.
    return rc >= 0;
}

services::CredentialStore* PlayFabManager::credentials() const {
    return app().Service<services::CredentialStore>();
}

// Hides the entry screens and shows the splash, which stays up until showMenu hides it or a
// refused kept password brings the login screen back.
void PlayFabManager::showLoadingCanvas() {
    SetActive(loginScreen, false);
    SetActive(loginCanvas, false);
    SetActive(registerCanvas, false);
    SetActive(splashCanvas, true);
}

// Signs in with the kept pair if the store holds one, and with the typed fields otherwise. Success
// leads to GetPhotonToken, whose answer starts the room, database and chat connections. A
// transient failure comes back here through RetryLogin; a refusal ends the attempt.
void PlayFabManager::LoginWithEmailAccount() {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) return;
    SetActive(loginInvalidEmailorPassword, false);
    std::string email = Typed(loginEmail), password = Typed(loginPassword);
    bool kept = false;
    if (auto* store = credentials()) {
        auto keptEmail = store->Get(services::kEmailCredential);
        auto keptPassword = store->Get(services::kPasswordCredential);
        // Both halves are needed. After ResetPasswordWithCode has removed the password, a kept
        // e-mail alone is ignored and the typed fields count.
        if (keptEmail && keptPassword) {
            email = *keptEmail;
            password = *keptPassword;
            kept = true;
        }
    }
    // Checked after the store was consulted, so blank fields are no error while a kept pair
    // exists.
    if (email.empty() || password.empty()) {
        SetActive(loginInvalidEmailorPassword, true);
        return;
    }
    SetConnectingText("Connecting...");
    // The answers may come after the manager is gone. Each callback that uses the manager holds
    // this reference and tests it before touching a member.
    engine::Ref<PlayFabManager> self(this);
    backend->LoginWithEmailAddress(
        email, password,
        [self, backend, email, password](const services::LoginResult& result) {
            if (!self) return;
            PlayFabManager& m = *self;
            m.loginFailures = 0;
            m.PlayFabId = result.PlayFabId;
            m.app().log().info("Signed in with an e-mail account as {}", result.PlayFabId);
            SetActive(m.loginCanvas, false);
            // The pair is stored only once the back-end has accepted it, because the next call
            // prefers it to whatever is typed.
            if (auto* store = m.credentials()) {
                store->Put(services::kEmailCredential, email);
                store->Put(services::kPasswordCredential, password);
            }
            m.app().prefs().SetString(kLoggedTypeKey, kEmailAccount);
            m.app().prefs().Save();
            if (result.NewlyCreated)
                m.setInitNewAccountData(false);
            else
                m.CheckIfFirstTitleLogin(m.PlayFabId, false);
            // Runs beside the token request below, and neither waits for the other. A failure is
            // only logged, through a captured log pointer instead of the manager, and the sign-in
            // goes on without the stored name.
            backend->GetUserData(
                m.PlayFabId,
                [self](const services::UserData& data) {
                    if (!self) return;
                    auto& gm = GameManager::Instance();
                    // The name stored in the account wins over the local one; if the account has
                    // none, the local name is handed to UpdateUserData.
                    if (auto it = data.find(MyPlayerData::PlayerName); it != data.end())
                        gm.nameMy = it->second;
                    else
                        gm.myPlayerData.UpdateUserData({{MyPlayerData::PlayerName, gm.nameMy}});
                },
                [log = &m.app().log()](const services::BackendError& e) {
                    log->error("Reading the account's name failed: {}: {}", e.code, e.message);
                });
            m.showLoadingCanvas();
            m.SetConnectingText("Signed in. Loading your table...");
            // PlayFabId has to be set by now, since the token's answer uses it as the user name
            // for the room service, the database and the chat.
            m.GetPhotonToken();
        },
        [self, kept](const services::BackendError& error) {
            if (!self) return;
            PlayFabManager& m = *self;
            // A transient error says nothing about the credentials, so the kept pair stays and the
            // invalid-password notice is not shown.
            if (IsTransientLoginError(error.code)) {
                ShowConnectionLost();
                m.RetryLogin("E-mail login", error.code, error.retryAfterMs, [self] {
                    if (self) self->LoginWithEmailAccount();
                });
                return;
            }
            // A refusal is not asked again: the same credentials get the same answer.
            m.app().log().warn("E-mail login refused: {}", error.code);
            SetActive(m.loginInvalidEmailorPassword, true);
            if (kept) {
                // The kept password no longer holds (changed elsewhere): back to the login screen.
                if (auto* store = m.credentials()) {
                    // If the pair stayed, the next attempt would send the refused credentials
                    // again instead of what the user types.
                    store->Remove(services::kEmailCredential);
                    store->Remove(services::kPasswordCredential);
                }
                m.app().prefs().DeleteKey(kLoggedTypeKey);
                m.app().prefs().Save();
                SetActive(m.splashCanvas, false);
                SetActive(m.loginCanvas, true);
            }
        });
}

// Checks all three fields locally before asking the back-end: a password of 5 bytes stops at
// kInvalidInput, one of 6 goes through. Success stores the credentials as a sign-in does, but
// continues through StoreSignInThenJoin instead of calling GetPhotonToken itself.
void PlayFabManager::RegisterNewAccountWithID() {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) return;
    const std::string email = Typed(regiterEmail), password = Typed(registerPassword),
                      nickname = Typed(registerNickname);
    // Hides the message of an earlier try, so that it does not stand there while the new request
    // is running.
    if (registerInvalidInput) registerInvalidInput->gameObject().SetActive(false);
    if (!IsValidEmail(email) || password.size() < kMinPassword || nickname.empty()) {
        SetText(registerInvalidInput, kInvalidInput);
        return;
    }
    engine::Ref<PlayFabManager> self(this);
    backend->RegisterUser(
        email, password,
        [self, backend, email, password, nickname](const services::LoginResult& result) {
            if (!self) return;
            PlayFabManager& m = *self;
            m.PlayFabId = result.PlayFabId;
            m.app().log().info("Registered the e-mail account {}", result.PlayFabId);
            SetActive(m.registerCanvas, false);
            if (auto* store = m.credentials()) {
                store->Put(services::kEmailCredential, email);
                store->Put(services::kPasswordCredential, password);
            }
            m.app().prefs().SetString(kLoggedTypeKey, kEmailAccount);
            m.app().prefs().Save();
            // Set before StoreDisplayName, which is handed no name of its own.
            GameManager::Instance().nameMy = nickname;
            m.StoreDisplayName();
            m.showLoadingCanvas();
            m.SetConnectingText("Signed in. Loading your table...");
            m.StoreSignInThenJoin(
                {{kLoggedTypeKey, kEmailAccount}, {MyPlayerData::PlayerName, nickname}}, true,
                false);
        },
        [self](const services::BackendError& error) {
            if (!self) return;
            // The back-end's own message appears in the field that the local check fills with
            // kInvalidInput.
            SetText(self->registerInvalidInput, error.message);
        });
}

// First half of the recovery: asks for the mail. ResetPasswordWithCode reads the address from the
// same field again, so the field has to keep its content between the two steps.
void PlayFabManager::resetPassword() {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) return;
    // Clears and hides the last answer, which could otherwise be taken for the reply to this
    // request.
    SetText(resetPasswordInformationText, "", false);
    engine::Ref<PlayFabManager> self(this);
    backend->SendAccountRecoveryEmail(
        Typed(resetPasswordEmail),
        [self] {
            if (self) SetText(self->resetPasswordInformationText, kRecoverySent);
        },
        [self](const services::BackendError& error) {
            if (!self) return;
            self->app().log().warn("Recovery mail refused: {}", error.code);
            SetText(self->resetPasswordInformationText, kRecoveryUnknown);
        });
}

// Second half of the recovery: sends address, code and new password together. It does not sign in;
// on success the user is told to do so with the new password.
void PlayFabManager::ResetPasswordWithCode() {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) return;
    const std::string email = Typed(resetPasswordEmail), code = Typed(resetPasswordCode),
                      password = Typed(resetPasswordNew);
    if (email.empty() || code.empty() || password.size() < kMinPassword) {
        SetText(resetPasswordInformationText, kInvalidInput);
        return;
    }
    engine::Ref<PlayFabManager> self(this);
    backend->ResetPassword(
        email, code, password,
        [self] {
            if (!self) return;
            // A password kept from before the reset no longer holds.
            if (auto* store = self->credentials()) store->Remove(services::kPasswordCredential);
            SetText(self->resetPasswordInformationText, kResetDone);
        },
        [self](const services::BackendError& error) {
            if (!self) return;
            self->app().log().warn("Password reset refused: {}", error.code);
            SetText(self->resetPasswordInformationText, kResetRefused);
        });
}

// Fills the menu from GameManager and then takes the splash away. With no avatar loaded, the
// sprite already in place stays.
void PlayFabManager::showMenu() {
    auto& gm = GameManager::Instance();
    SetActive(menuCanvas, true);
    if (playerName) playerName->text = gm.nameMy;
    if (playerAvatar && gm.avatarMy) playerAvatar->sprite = gm.avatarMy;
    SetActive(splashCanvas, false);
}

// Only logs: another member's pause changes no game state here.
void PlayFabManager::ProcessPauseGamePlay(const std::string& playerID, bool pauseState) {
    app().log().info("Player {} {} the game", playerID, pauseState ? "paused" : "resumed");
}

// The result tells the listener below whether to stay subscribed. "MenuScene" gives true and
// changes nothing; "GameScene" is passed on to the video session, if there is one, and gives
// false.
bool PlayFabManager::OnLevelFinishedLoading(const std::string& sceneName) {
    if (sceneName != "GameScene") return true;
    if (auto session = GameManager::Instance().agoraappInstance) session->onSceneGameSceneLoaded();
    return false;
}

// A non-zero id means a listener is in place, so repeated calls add no second one. Once the game
// scene has loaded, the id returns to 0 and a later call can subscribe again.
void PlayFabManager::SubscribeLevelFinishedLoading() {
    if (levelLoadedListener_) return;
    levelLoadedListener_ = app().sceneLoaded.AddListener(
        [self = engine::Ref<PlayFabManager>(this)](const std::string& sceneName) {
            if (!self || self->OnLevelFinishedLoading(sceneName)) return;
            self->app().sceneLoaded.RemoveListener(self->levelLoadedListener_);
            self->levelLoadedListener_ = 0;
        });
}

// A stored answer is applied without asking. Without one, the dialog is opened if the scene has
// it, and AnswerPermissions stores the reply; with no dialog the device is asked directly and
// nothing is stored here.
void PlayFabManager::checkAndroidPermissions() {
    auto& prefs = app().prefs();
    auto& device = app().device();
    // The key's presence is what counts, since a stored 0 is a refusal and must not bring the
    // question back.
    if (prefs.HasKey(kPermissionKey)) {
        const bool allowed = prefs.GetInt(kPermissionKey) == 1;
        device.SetPermission(kMicrophone, allowed);
        device.SetPermission(kCamera, allowed);
        return;
    }
    if (permissionDialog) {
        // The desktop asks its user once; the answer is stored.
        device.RequestPermission(kMicrophone);
        device.RequestPermission(kCamera);
        permissionDialog->SetActive(true);
        return;
    }
    if (!device.HasPermission(kMicrophone) && !device.HasPermission(kCamera)) {
        device.RequestPermission(kMicrophone);
        device.RequestPermission(kCamera);
    }
}

// Applies the answer to this run and stores it, so the next checkAndroidPermissions takes its
// first branch. SignOutAndForget deletes it with the other prefs, after which the question is
// asked again.
void PlayFabManager::AnswerPermissions(bool allowed) {
    auto& device = app().device();
    device.SetPermission(kMicrophone, allowed);
    device.SetPermission(kCamera, allowed);
    app().prefs().SetInt(kPermissionKey, allowed ? 1 : 0);
    app().prefs().Save();
    SetActive(permissionDialog, false);
    app().log().info("Camera and microphone {}", allowed ? "allowed" : "refused");
}

// Leaves the channel before unloading the engine, then drops every pointer to the session held
// here and in GameManager. A second call finds no session and only clears the pointers again.
void PlayFabManager::EndVideoSession() {
    auto& gm = GameManager::Instance();
    // This shared pointer keeps the session alive through both calls, even if one of them makes
    // another owner let go.
    std::shared_ptr<video::AgoraInterface> session = gm.agoraappInstance;
    if (!session) session = agoraapp;
    if (session) {
        session->leaveChannel();
        session->unloadEngine();
    }
    gm.agoraappInstance.reset();
    gm.agoraEngine = nullptr;
    agoraapp.reset();
}

// Quitting is no sign-out: prefs and kept credentials stay for the next start.
void PlayFabManager::OnApplicationQuit() {
    EndVideoSession();
}

// The complete sign-out: it wipes the prefs and the credential store, both of which switchUser
// alone leaves in place.
void PlayFabManager::SignOutAndForget() {
    app().prefs().DeleteAll();
    app().prefs().Save();
    if (auto* store = credentials()) store->Clear();
    // With None as the cause, switchUser reports a plain sign-out and not a lost connection.
    lastDisconnectCause = services::DisconnectCause::None;
    app().Singleton<SessionEndNotice>().connectionLost = false;
    if (room_) room_->Disconnect();
    switchUser();
}

}  // namespace tumbora::net
