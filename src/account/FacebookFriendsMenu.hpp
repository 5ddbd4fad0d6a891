#pragma once
// The main menu's friends window: one row per back-end friend (name, avatar, online state,
// challenge and remove) and per social-network friend (name, picture, invite), a filter by
// name, and the confirmation before a friend is removed.
#include <functional>
#include <string>
#include <vector>

#include "net/IFriendsMenu.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/Resources.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::account {

// A row's name: its first 12 characters and "..." when it is longer than 13 (characters, not
// bytes: a name is never cut inside a character).
std::string CutFriendName(const std::string& name);

class FacebookFriendsMenu : public engine::Component, public net::IFriendsMenu {
  public:
    using SceneObject = engine::Ref<engine::GameObject>;

    SceneObject list;           // parent of the rows (the content of a scroll view, if any)
    SceneObject friendPrefab;   // social-network friend row
    SceneObject friendPrefab2;  // back-end friend row
    SceneObject friendsMenu;    // the window
    SceneObject mainMenu;
    SceneObject filterInputField;
    SceneObject confirmDialog, confirmDialogText, confirmDialogButton;
    SceneObject listChallenge, listNearBy;
    std::vector<SceneObject> friendsObjects;  // the rows, in creation order
    std::vector<engine::SpriteRef> playersAvatars;

    // The program's connections to components of other duties; each may stay empty.
    // Opens the main menu's private game set-up (the menu's ShowGameConfiguration(2)).
    std::function<void()> openPrivateGameSetup;
    // The social network's app request to `id`; `done(true)` when it was sent (neither
    // cancelled nor failed). The social component's AppRequest.
    std::function<void(const std::string& id, const std::string& message,
                       std::function<void(bool sent)> done)>
        sendAppRequest;
    // Downloads a picture into an image; without it, a row keeps its template's picture.
    std::function<void(const std::string& url, engine::Ref<engine::Image> image)> imageLoader;

    // Registers the window as GameManager::facebookFriendsMenu.
    void Awake() override;
    // The filter field filters from now on.
    void Start() override;

    void addPlayFabFriends(const std::vector<std::string>& ids,
                           const std::vector<std::string>& names,
                           const std::vector<std::string>& socialIds,
                           const std::string& callfrom) override;
    void updateName(int i, const std::string& text, const std::string& id) override;
    void updateFriendStatus(int status, const std::string& id) override;
    void showFriends() override;
    void getFriendImageUrl(const std::string& id, engine::Ref<engine::Image> image,
                           SceneObject object);
    void AddFacebookFriend(const std::string& name, const std::string& id,
                           const std::string& pictureUrl);
    void RemoveFriend(const std::string& id, const std::string& name, SceneObject row);
    void removeFriendRequest(const std::string& id, SceneObject row);
    void hideFriends();
    void FilterFriends();
    void InviteFriend(const std::string& id);
    void ChallengeFriend(const std::string& id, const std::string& callfrom);
    void loadImage(const std::string& url, engine::Ref<engine::Image> image);

  private:
    std::string FilterText() const;
    // The list has no layout of its own: the shown rows stand one under the other from its top,
    // and a scroll view around the list (its parent's ScrollRect) learns their height.
    void LayOutRows();
    engine::ScrollRect* ScrollView() const;
};

// Challenges a friend to the private room the player is in, at the table's stake, through the
// friends' chat; false when it was not sent.
bool ChallengeToCurrentRoom(const std::string& friendId);

// The menu's invite step once the private room of a challenge from the friends list exists
// (GameConfigrationController.joinGameCalledFromMainmenu calls it): challenges the chosen friend
// and forgets the choice. Nothing when no friend was chosen.
void ChallengeChosenFriend();

}  // namespace tumbora::account
