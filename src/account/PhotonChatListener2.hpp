#pragma once
// The game scene's dialog for what another seat asks of the local player: a friend request or a
// video call invitation. Its video mode is in PhotonChatListener2Video.cpp.
#include <string>

#include "platform/engine/Animation.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::account {

// Animation states of the dialog.
inline constexpr const char* kDialogShowAnimation = "AddFriendAnimation";
inline constexpr const char* kDialogHideAnimation = "InvitationDialogHide";

class PhotonChatListener2 : public engine::Component {
public:
    using SceneObject = engine::Ref<engine::GameObject>;

    // ---- video call invitation (PhotonChatListener2Video.cpp) --------------------------------
    std::string friendID;   // the inviter's player id
    std::string senderID;   // the own player id (the invited one)
    std::string chatType;   // "audio" or "video"
    int agoraStarted = 0;       // the inviter already had an accepted call
    int agorastartedlocal = 0;  // a video session existed here when the invitation arrived
    std::string accepted = "no";
    int count = 0;  // calls accepted in the current session
    std::string type;
    SceneObject text, rejectButton, acceptButton;
    // On the dialog's window: showing it plays kDialogShowAnimation, hiding kDialogHideAnimation,
    // at whose end the window goes.
    engine::Ref<engine::Animator> animator;

    void showInvitationDialogVideo(const std::string& inviterId, const std::string& inviterName,
                                   const std::string& ownId, const std::string& medium, int agora, int agoralocal);
    void acceptVideo();
    // Declines the invitation (the id is not used).
    void hideDialog(const std::string& id);
    // Hides the dialog without an answer.
    void hideDiagVIdeo();
    // Back to no accepted call in this session.
    void ResetVideo() {
        accepted = "no";
        count = 0;
    }
    // Whether the dialog's window is shown.
    bool DialogShown() const;
    // ---- end of the video call invitation ----------------------------------------------------
};

}  // namespace tumbora::account
