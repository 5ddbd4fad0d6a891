// The manager's friends side: the chat connection with the room-service token, the own online
// status and the presence of followed friends, challenges and invitations carried as private
// messages, and the back-end friend list shown in the friends window.
//
// Who sent a private message is the sender the chat service stamped on it; a name inside the
// text only labels the dialog.
#include <algorithm>

#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "net/IFriendsMenu.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/protocol/ChatTexts.hpp"

namespace tumbora::net {

using game::GameManager;
using game::StaticStrings;

namespace {

// AnnounceOnline subscribes to this channel, but challenges and video invitations travel as
// private messages and not through it.
constexpr const char* kInvitationsChannel = "invitationsChannel";
// A connection that never came about is tried again after this pause, so that a refusal does
// not turn into a connect every frame; one that was up is tried again at once.
constexpr double kChatRetrySeconds = 2.0;
// The friend list that failed is asked again after a pause, this many times in a row.
constexpr double kFriendsRetrySeconds = 1.0;
// Failures one to five each schedule another request; the sixth in a row gives up.
constexpr int kFriendsRetries = 5;

// Looks the window up afresh on each use and gives null when there is none, which every caller
// tests.
IFriendsMenu* FriendsMenu() {
    return GameManager::Instance().facebookFriendsMenu.As<IFriendsMenu>();
}

void SetFriendsButtonInteractable(bool on) {
    auto& button = GameManager::Instance().friendButtonMenu;
    if (!button) return;
    if (auto* b = button->GetComponent<engine::Button>()) b->interactable = on;
}

}  // namespace

// Needs PlayFabId and authToken, which OnPhotonAuthenticationSuccess sets before calling.
// OnDisconnected later calls it again with the same token, so it must be able to run repeatedly
// within one session.
void PlayFabManager::connectToChat() {
    auto* chat = app().Service<services::ChatClient>();
    if (!chat) {
        app().log().error("chat: this device has no chat client");
        return;
    }
    chatClient = chat;
    GameManager::Instance().chatClient = chat;
    // Registered before Connect, so that no event of the new connection is missed.
    chat->SetListener(this);
    services::AuthenticationValues auth;
    auth.AuthType = services::CustomAuthenticationType::Custom;
    auth.UserId = PlayFabId;
    auth.AddAuthParameter("username", PlayFabId);
    auth.AddAuthParameter("Token", authToken);
    // Cleared for each attempt: until OnConnected sets it, a disconnect counts as a connection
    // that never came about and waits kChatRetrySeconds.
    chatWasConnected_ = false;
    if (!chat->Connect(StaticStrings::PhotonChatID(), StaticStrings::addCoinsHackString(), auth))
        app().log().error("chat: connecting could not start");
}

// Closes the chat for good. The listener goes first, since otherwise this deliberate disconnect
// would reach OnDisconnected and schedule a new connection.
void PlayFabManager::DetachChat() {
    if (!chatClient) return;
    chatClient->SetListener(nullptr);
    chatClient->Disconnect();
    chatClient = nullptr;
    GameManager::Instance().chatClient = nullptr;
}

// Called when the chat connects and also when the room service does. The order of these two is not
// fixed, and CanChat turns a call that comes too early into nothing.
void PlayFabManager::AnnounceOnline() {
    if (!chatClient || !chatClient->CanChat()) return;
    chatClient->Subscribe({kInvitationsChannel});
    chatClient->SetOnlineStatus(services::kChatStatusOnline, {});
}

void PlayFabManager::DebugReturn(services::ChatDebugLevel level, const std::string& message) {
    switch (level) {
        case services::ChatDebugLevel::Error:
            app().log().error("{}", message);
            break;
        case services::ChatDebugLevel::Warning:
            app().log().warn("{}", message);
            break;
        case services::ChatDebugLevel::Info:
            app().log().info("{}", message);
            break;
    }
}

void PlayFabManager::OnConnected() {
    chatWasConnected_ = true;
    AnnounceOnline();
}

void PlayFabManager::OnSubscribed(const std::vector<std::string>& /*channels*/) {
    if (chatClient) chatClient->SetOnlineStatus(services::kChatStatusOnline, {});
}

// Schedules the next connection: after 0.0 s if this one had been up, after 2.0 s if it never was.
// Even the immediate case goes through Invoke, so connecting does not start inside the client's
// callback and CancelInvoke in switchUser can still drop it.
void PlayFabManager::OnDisconnected() {
    const double delay = chatWasConnected_ ? 0.0 : kChatRetrySeconds;
    app().log().info(
        "chat: disconnected ({}); connecting again in {} s",
        int(chatClient ? chatClient->DisconnectedCause() : services::DisconnectCause::None), delay);
    // One pending attempt is enough when several disconnects are reported before it runs.
    if (!IsInvoking("connectToChat")) Invoke("connectToChat", delay, [this] { connectToChat(); });
}

// Keeps one row per user in friendsStatuses, the id followed by the status as text: a first status
// 2 adds {id, "2"}, and a later 0 turns that row into {id, "0"}. The window, if there is one, is
// told as well.
void PlayFabManager::OnStatusUpdate(const std::string& user, int status, bool /*gotMessage*/,
                                    const std::string& /*message*/) {
    auto& rows = GameManager::Instance().friendsStatuses;
    // at(0) throws on an empty row and the write to [1] is unchecked, so code that adds rows
    // elsewhere must give them both elements.
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const std::vector<std::string>& r) { return r.at(0) == user; });
    if (row != rows.end())
        (*row)[1] = std::to_string(status);
    else
        rows.push_back({user, std::to_string(status)});
    if (auto* menu = FriendsMenu()) menu->updateFriendStatus(status, user);
}

void PlayFabManager::OnPrivateMessage(const std::string& sender, const std::string& message,
                                      const std::string& /*target*/) {
    auto& gm = GameManager::Instance();
    // A message that comes back to its own sender must not open an invitation dialog on the
    // sender's side.
    if (sender != PlayFabId) {
        const protocol::ChatText text = protocol::ParseChatText(message);
        // The parsed text is a variant. Text that holds neither kind of invitation matches no
        // branch and is ignored.
        if (const auto* play = std::get_if<protocol::PlayInvitation>(&text)) {
            gm.invitationID = sender;
            // The game scene has no play-invitation dialog: an invitation that arrives there
            // is dropped and the stake of the game in progress stays.
            auto* dialog = gm.invitationDialog
                               ? gm.invitationDialog->GetComponent<IInvitationDialog>()
                               : nullptr;
            if (dialog)
                dialog->showInvitationDialog(0, play->name, std::to_string(play->stake), play->room,
                                             0);
            else
                app().log().info("chat: invitation from {} dropped: no invitation dialog here",
                                 sender);
        } else if (std::holds_alternative<protocol::VideoInvitation>(text)) {
            // A video invitation opens nothing here; only its sender is remembered, apart from the
            // play invitation's.
            gm.invitationIDVideo = sender;
        }
    }
    if (!gm.invitationID.empty() && gm.invitationID == sender) gm.invitationID.clear();
}

// `message` carries the stake and the room; the own name is added here before the whole is
// formatted as chat text. A false result means nothing was sent, and invitationID then keeps its
// earlier value.
bool PlayFabManager::challengeFriend(const std::string& id, const std::string& message) {
    auto& gm = GameManager::Instance();
    auto challenge = protocol::ParseChallengeMessage(message);
    if (!challenge) {
        app().log().warn("chat: challenge '{}' is not a stake and a room; not sent", message);
        return false;
    }
    challenge->name = gm.nameMy;
    const auto text = protocol::Format(*challenge);
    // The order of the tests matters: `text` is empty when the challenge cannot be formatted and
    // may be dereferenced only after that check.
    if (!chatClient || !text || !chatClient->SendPrivateMessage(id, *text)) {
        app().log().warn("chat: challenge to {} not sent", id);
        return false;
    }
    gm.invitationID = id;
    return true;
}

// Unlike a challenge, `message` is not parsed but goes into the invitation as it is. The invited
// friend is recorded only after the message was sent.
bool PlayFabManager::sendVideoCallInvite(const std::string& id, const std::string& message) {
    auto& gm = GameManager::Instance();
    const auto text = protocol::Format(protocol::VideoInvitation{gm.nameMy, message});
    if (!chatClient || !text || !chatClient->SendPrivateMessage(id, *text)) {
        app().log().warn("chat: video invitation to {} not sent", id);
        return false;
    }
    gm.invitationIDVideo = id;
    return true;
}

void PlayFabManager::join() {
    if (room_) room_->JoinRoom(roomname);
}

// The main menu's request: whether the list arrives or fails, its callback enables the friends
// button again, and a failure is not retried automatically.
void PlayFabManager::GetAllPlayFabFriends(const std::string& callfrom) {
    LoadFriends(callfrom, true);
}

// The in-game request: a failure is retried through OnPlayFabError, and success ends with the
// window being shown or the social friends being loaded.
void PlayFabManager::GetPlayfabFriends() {
    LoadFriends("ingame", false);
}

// loadSocialFriends is a hook that may be unset, and it applies only to a session signed in
// through Facebook.
void PlayFabManager::getFBFriends() {
    if (app().prefs().GetString("LoggedType") == "Facebook" && loadSocialFriends)
        loadSocialFriends();
}

// Enabling the button is what lets the user ask again, since nothing is scheduled here.
void PlayFabManager::OnAllPlayFabError(const services::BackendError& error) {
    app().log().warn("friends: the list failed: {}: {}", error.code, error.message);
    SetFriendsButtonInteractable(true);
}

void PlayFabManager::OnPlayFabError(const services::BackendError& error) {
    app().log().warn("friends: the list failed: {}: {}", error.code, error.message);
    if (++friendsRetries_ > kFriendsRetries) {
        // Starting from zero again gives the next request made from outside its full set of
        // retries.
        friendsRetries_ = 0;
        app().log().error("friends: giving up after {} tries", kFriendsRetries);
        return;
    }
    Invoke("GetPlayfabFriends", kFriendsRetrySeconds, [this] { GetPlayfabFriends(); });
}

// Fetches the list, then each friend's name with a request of its own. The rows go to the window
// with empty names, which keeps them hidden until updateName delivers the text.
void PlayFabManager::LoadFriends(const std::string& callfrom, bool fromMainMenu) {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) {
        app().log().error("friends: this device has no back-end client");
        return;
    }
    const engine::Ref<PlayFabManager> self(this);
    backend->GetFriendsList(
        true,
        [self, callfrom, fromMainMenu](const std::vector<services::FriendInfo>& friends) {
            if (!self) return;
            auto& gm = GameManager::Instance();
            auto* backend = self->app().Service<services::BackendClient>();
            // Uses the ids of the previous list, so it has to run before friendsIDForStatus is
            // overwritten; otherwise friends no longer listed would stay followed.
            if (self->chatClient && !gm.friendsIDForStatus.empty())
                self->chatClient->RemoveFriends(gm.friendsIDForStatus);
            // Numbers the lists so that late names can be recognised. If list 3 arrives while a
            // name of list 2 is still on its way, that answer finds 2 != 3 and is dropped, because
            // its row may now belong to someone else.
            const int generation = ++self->friendsListGeneration_;
            std::vector<std::string> ids, names;
            for (size_t i = 0; i < friends.size(); ++i) {
                const std::string id = friends[i].FriendPlayFabId;
                ids.push_back(id);
                // Keeps `names` as long as `ids`, so that index i means the same row in both.
                names.emplace_back();
                backend->GetUserData(
                    id,
                    [self, generation, i, id](const services::UserData& data) {
                        if (!self || generation != self->friendsListGeneration_) return;
                        const auto name = data.find(account::MyPlayerData::PlayerName);
                        if (name == data.end()) return;
                        if (auto* menu = FriendsMenu()) menu->updateName(int(i), name->second, id);
                    },
                    [self, id](const services::BackendError& e) {
                        if (self) self->app().log().warn("friends: {}'s data: {}", id, e.code);
                    });
            }
            gm.friendsIDForStatus = ids;
            if (self->chatClient && !ids.empty()) self->chatClient->AddFriends(ids);
            if (auto* menu = FriendsMenu()) menu->addPlayFabFriends(ids, names, {}, callfrom);
            if (fromMainMenu) {
                SetFriendsButtonInteractable(true);
                return;
            }
            // A list that arrived ends the run of failures, so the next one starts counting from
            // zero.
            self->friendsRetries_ = 0;
            if (self->app().prefs().GetString("LoggedType") == "Facebook")
                self->getFBFriends();
            else if (auto* menu = FriendsMenu())
                menu->showFriends();
        },
        [self, fromMainMenu](const services::BackendError& e) {
            if (!self) return;
            if (fromMainMenu)
                self->OnAllPlayFabError(e);
            else
                self->OnPlayFabError(e);
        });
}

}  // namespace tumbora::net
