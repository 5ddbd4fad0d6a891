#pragma once
// What the persistent manager calls of the menu's friends window and of the invitation dialog,
// both components of a higher layer (account/) that implement these.
#include <string>
#include <vector>

namespace tumbora::net {

// The friends window (account::FacebookFriendsMenu).
class IFriendsMenu {
  public:
    virtual ~IFriendsMenu() = default;
    // A fresh list of back-end friends; a row stays hidden while its name is empty.
    virtual void addPlayFabFriends(const std::vector<std::string>& ids,
                                   const std::vector<std::string>& names,
                                   const std::vector<std::string>& socialIds,
                                   const std::string& callfrom) = 0;
    // Row `i`'s name arrived.
    virtual void updateName(int i, const std::string& text, const std::string& id) = 0;
    // A followed user's presence: 0 offline, 2 online; other values change nothing.
    virtual void updateFriendStatus(int status, const std::string& id) = 0;
    // Shows the window as it is.
    virtual void showFriends() = 0;
};

// The menu's invitation dialog (account::PhotonChatListener), on GameManager::invitationDialog.
class IInvitationDialog {
  public:
    virtual ~IInvitationDialog() = default;
    // `id` carries the stake as decimal text.
    virtual void showInvitationDialog(int type, const std::string& name, const std::string& id,
                                      const std::string& room, int tableNumber) = 0;
};

}  // namespace tumbora::net
