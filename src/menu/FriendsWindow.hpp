#pragma once
// The main menu's friends window and invitation dialog, built as scene objects under a parent
// (the menu's canvas). The menu's "friends" buttons open the window through the persistent
// manager (GetAllPlayFabFriends), which fills it.
#include "account/FacebookFriendsMenu.hpp"
#include "account/PhotonChatListener.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"

namespace tumbora::menu {

// What the friends window says when it has no row to show.
inline constexpr const char* kNoFriendsText =
    "No friends yet. At a table, tap a player's picture to add them.";
inline constexpr const char* kNoMatchText = "No friend matches your search.";

// "FriendsMenu": the window (hidden) with its title, filter field, list, the two row templates
// (hidden), a line shown instead of an empty list, and the remove confirmation; registers itself as
// GameManager::facebookFriendsMenu.
account::FacebookFriendsMenu& BuildFriendsWindow(engine::Application& app,
                                                 engine::GameObject& parent);

// "InvitationDialog": the challenge dialog (hidden until an invitation comes) with the stake,
// accept and reject; registers itself as GameManager::invitationDialog.
account::PhotonChatListener& BuildInvitationDialog(engine::Application& app,
                                                   engine::GameObject& parent);

}  // namespace tumbora::menu
