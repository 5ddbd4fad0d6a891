#pragma once
// The game scene's dialog for requests from other seats: a friend request (below) and, in its
// video-call mode, a call invitation. One request is shown at a time; a new one replaces it.
#include <string>

#include "platform/engine/Animation.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::account {

// The dialog's animation states: playing a showing state makes the dialog visible; the hiding
// state's end (set by the scene) hides it.
inline constexpr const char* kAddFriendAnimation = "AddFriendAnimation";
inline constexpr const char* kInvitationDialogHide = "InvitationDialogHide";

// The add-friend confirmation window says what the back-end did: a refused request is not
// reported as an added friend.
inline constexpr const char* kFriendAddedText = "Added to your friends";
inline constexpr const char* kFriendNotAddedText = "Could not add this friend";
// Shows the confirmation window with the text for `added`.
void ShowAddedFriendWindow(const engine::Ref<engine::GameObject>& window, bool added);

class PhotonChatListener2 : public engine::Component {
public:
    using SceneObject = engine::Ref<engine::GameObject>;

    // ---- friend-request mode (PhotonChatListener2Friends.cpp) ----------------------------
    // The dialog's parts, shared with the video-call mode.
    engine::Ref<engine::Animator> animator;
    SceneObject text;  // the dialog's message
    SceneObject rejectButton, acceptButton;
    // The request shown.
    std::string friendID;  // the requester's back-end id
    std::string senderID;  // the requester's display name
    std::string roomName;
    std::string type;
    SceneObject addedFriendWindow;  // confirms that the friend list changed (or tried to)

    // Shows "<senderName> want to add you to Friends" with accept and reject.
    void showInvitationDialog(const std::string& friendId, const std::string& senderName, const std::string& room);
    // Adds the requester as a friend on the back-end and hides the dialog; the confirmation
    // window follows the answer, whether it succeeded or failed.
    void accept();
    // Plays one of the dialog's states; a showing state first makes the dialog visible.
    void PlayDialog(const std::string& state);
    // ---- end of friend-request mode -------------------------------------------------------
};

}  // namespace tumbora::account
