/*
 * Keeps the two connection dialogs alive across scenes and publishes them through GameManager,
 * where other code reaches them. The lost-connection button chooses a login route from the stored
 * "LoggedType" and then closes its dialog.
 */
#include "net/ConnectionLostController.hpp"

#include "game/GameManager.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"

namespace tumbora::net {

using game::GameManager;

void ConnectionLostController::Start() {
    app().DontDestroyOnLoad(gameObject());
    GameManager::Instance().connectionLost = this;
}

void ConnectionLostController::showDialog() {
    if (canvas) canvas->SetActive(true);
}

void ConnectionLostController::hideDialog() {
    if (canvas) canvas->SetActive(false);
}

bool ConnectionLostController::shown() const {
    return canvas && canvas->activeSelf();
}

void ConnectionLostController::destroy() {
    // Clears the entry only while it still points here, so that a controller registered later is
    // not unregistered by an older one.
    if (GameManager::Instance().connectionLost.get() == this)
        GameManager::Instance().connectionLost = nullptr;
    app().Destroy(gameObject());
}

void ConnectionLostController::closeApp() {
    auto& gm = GameManager::Instance();
    auto& prefs = app().prefs();
    // Once the game is loaded, or when no login type is stored, the button only closes the dialog.
    if (!gm.isGameLoaded && prefs.HasKey("LoggedType")) {
        const std::string type = prefs.GetString("LoggedType");
        if (type == "Facebook") {
            if (onSocialRetry) onSocialRetry();
        } else if (PlayFabManager* manager = gm.playfabManager.get()) {
            // Whatever retry waits is replaced by this one.
            manager->CancelInvoke("RetryLogin");
            // Any type other than "Facebook" and "EmailAccount" goes to Login().
            if (type == "EmailAccount")
                manager->LoginWithEmailAccount();
            else
                manager->Login();
        }
    }
    // The dialog closes in every case: a dialog that cannot be closed would hide the screen.
    hideDialog();
}

void ReconnectWindowController::Start() {
    app().DontDestroyOnLoad(gameObject());
    GameManager::Instance().reconnectingWindow = window;
}

void ReconnectWindowController::destroy() {
    app().Destroy(gameObject());
}

}  // namespace tumbora::net
