#pragma once
// The components and service handles that the session state refers to, declared so that it can
// hold references to them without depending on their code. Each component lives in the
// namespace of its folder (net/ -> tumbora::net, ...), services in tumbora::services.

namespace tumbora::net {
class PlayFabManager;
class InitMenuScript;
class ControlAvatars;
class ConnectionLostController;
}  // namespace tumbora::net

namespace tumbora::table {
class GameGUIController;
}  // namespace tumbora::table

namespace tumbora::account {
class FacebookManager;
class FacebookFriendsMenu;
}  // namespace tumbora::account

namespace tumbora::menu {
class AdControllerNew;
class InterstitialAdsControllerScript;
}  // namespace tumbora::menu

namespace tumbora::video {
class AgoraInterface;
}  // namespace tumbora::video

namespace tumbora::services {
class ChatClient;
class VideoEngine;
class RealtimeDatabase;
}  // namespace tumbora::services
