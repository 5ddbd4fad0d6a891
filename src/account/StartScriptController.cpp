#include "account/StartScriptController.hpp"

#include "account/LoginCanvasController.hpp"
#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "net/ConnectionLostController.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/BackendClient.hpp"
#include "platform/services/RealtimeDatabase.hpp"

namespace tumbora::account {

using game::GameManager;
using game::StaticStrings;

void StartScriptController::Start() {
    auto& prefs = app().prefs();
    if (prefs.GetInt("HasPlayed") == 0) {
        prefs.SetInt("HasPlayed", 1);
        // The engine keeps no downloaded content: nothing to clear.
    }
    if (fbLoginCoinText)
        fbLoginCoinText->text = std::to_string(StaticStrings::initCoinsCountFacebook);
    if (guestLoginCoinText)
        guestLoginCoinText->text = std::to_string(StaticStrings::initCoinsCountGuest);
    // Until the device reaches its server it has no back-end: the loading screen says that the
    // game is connecting, and the program loads the scene again once the server answered.
    const bool connected = app().Service<services::BackendClient>() != nullptr;
    if (!connected || prefs.HasKey("LoggedType")) {
        if (splashCanvas) splashCanvas->SetActive(true);
        if (LoginCanvas) LoginCanvas->SetActive(false);
    } else {
        if (LoginCanvas) LoginCanvas->SetActive(true);
        if (splashCanvas) splashCanvas->SetActive(false);
        prefs.SetString("boardType", "0");
    }
    prefs.Save();
    GameManager::Instance().DatabaseReference = app().Service<services::RealtimeDatabase>();

    auto& notice = app().Singleton<net::SessionEndNotice>();
    if (notice.connectionLost) {
        notice.connectionLost = false;
        net::ConnectionLostController* dialog = connectionLost.get();
        if (!dialog) dialog = GameManager::Instance().connectionLost.get();
        if (dialog) dialog->showDialog();
    }
    if (login && connected) login->initSession();
}

}  // namespace tumbora::account
