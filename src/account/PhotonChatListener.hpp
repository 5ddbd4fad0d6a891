#pragma once
// The menu's invitation dialog: a friend's challenge to a private room, with its stake. Accept
// joins that room (leaving the current one first, and coming back to the master server before
// the join); decline only hides the dialog.
#include <functional>
#include <string>

#include "net/IFriendsMenu.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/Routine.hpp"
#include "platform/services/RoomClient.hpp"

namespace tumbora::account {

inline constexpr const char* kInvitationDialogShow = "InvitationDialogShow";

class PhotonChatListener : public engine::Component,
                           public net::IInvitationDialog,
                           public services::RoomCallbacks {
  public:
    using SceneObject = engine::Ref<engine::GameObject>;

    engine::Ref<engine::Animator> animator;  // on the dialog's window
    SceneObject text;
    std::string senderID;  // the stake text of the invitation shown
    std::string roomName;
    std::string type;
    SceneObject okButton, rejectButton, acceptButton;
    SceneObject payoutCoinsText;
    bool leftRoom = false;
    bool Joined = false;
    // Shows the matchmaking screen of a private room joined by name (the menu's); empty: none.
    std::function<void()> showMatchmaking;

    // Registers the dialog's object as GameManager::invitationDialog.
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // Ignored while the private-room requests setting is off; otherwise the stake (`id`)
    // becomes the proposed game's and the dialog shows "<name> invite you to private room.".
    void showInvitationDialog(int type, const std::string& name, const std::string& id,
                              const std::string& room, int tableNumber) override;
    // "accepted" joins the room; any other answer only hides the dialog.
    void hideDialog(const std::string& answer);
    void JoinRoom(const std::string& answer);
    void OnConnectedToMaster() override;
    bool DialogShown() const;

  private:
    engine::Routine JoinWhenFound(std::string room);
    void ShowTooFewCoins();
    services::RoomClient* room_ = nullptr;
    bool callbacksAdded_ = false;
};

}  // namespace tumbora::account
