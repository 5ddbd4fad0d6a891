#pragma once
// The game scene's dialog for what another seat asks of the local player: a friend request
// (PhotonChatListener2Friends.cpp) or an audio or video call invitation
// (PhotonChatListener2Video.cpp).
#include <string>

#include "platform/engine/Animation.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::account {

// The dialog's animation states: playing the showing state makes the dialog visible; the hiding
// state's end hides it.
inline constexpr const char* kAddFriendAnimation = "AddFriendAnimation";
inline constexpr const char* kInvitationDialogHide = "InvitationDialogHide";

// The add-friend confirmation window says what the back-end did: a refused request is not
// reported as an added friend.
inline constexpr const char* kFriendAddedText = "Added to your friends";
inline constexpr const char* kFriendNotAddedText = "Could not add this friend";
// A bot seat's add-friend: nobody is added, so the confirmation claims no more than a request.
inline constexpr const char* kFriendRequestSentText = "Friend request sent";
// Shows the confirmation window with the text for `added`.
void ShowAddedFriendWindow(const engine::Ref<engine::GameObject>& window, bool added);

class PhotonChatListener2 : public engine::Component {
  public:
    using SceneObject = engine::Ref<engine::GameObject>;

    // The dialog's parts, shared by both modes.
    engine::Ref<engine::Animator> animator;
    SceneObject text;  // the dialog's message
    SceneObject rejectButton, acceptButton;
    // Friend request: the requester's back-end id. Call: the inviter's player id.
    std::string friendID;
    // Friend request: the requester's display name. Call: the own player id (the invited one).
    std::string senderID;
    std::string type;

    // ---- friend-request mode (PhotonChatListener2Friends.cpp) ----------------------------
    std::string roomName;
    SceneObject addedFriendWindow;  // confirms that the friend list changed (or tried to)

    // Shows "<senderName> want to add you to Friends" with accept and reject.
    void showInvitationDialog(const std::string& friendId, const std::string& senderName,
                              const std::string& room);
    // Adds the requester as a friend on the back-end and hides the dialog; the confirmation
    // window follows the answer, whether it succeeded or failed.
    void accept();
    // Plays one of the dialog's states; a showing state first makes the dialog visible.
    void PlayDialog(const std::string& state);

    // ---- video call invitation (PhotonChatListener2Video.cpp) --------------------------------
    std::string chatType;       // "audio" or "video"
    int agoraStarted = 0;       // the inviter already had an accepted call
    int agorastartedlocal = 0;  // a video session existed here when the invitation arrived
    std::string accepted = "no";
    int count = 0;  // calls accepted in the current session

    void showInvitationDialogVideo(const std::string& inviterId, const std::string& inviterName,
                                   const std::string& ownId, const std::string& medium, int agora,
                                   int agoralocal);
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
};

}  // namespace tumbora::account
