#pragma once
// The hosted chat and presence service as the game's components call it: connect with an
// application id, an application version and the back-end's realtime token; channels; the own
// online status; followed users ("friends") whose status changes are reported; private
// messages to a user id, which reach the target and come back to the sender as well.
//
// Requests return whether they could be sent (connected, or connecting for Connect); results
// and pushes reach the listener on the device's main thread, through its inbox, never inside a
// request. A device finds its client through `app.Service<ChatClient>()`.
#include <string>
#include <vector>

#include "platform/services/RoomTypes.hpp"

namespace tumbora::services {

enum class ChatState {
    Uninitialized,
    Connecting,
    Authenticating,
    Connected,
    Disconnecting,
    Disconnected
};
std::string_view ToString(ChatState state);

enum class ChatDebugLevel { Error, Warning, Info };

// Online statuses the game uses; others are passed on as they are.
inline constexpr int kChatStatusOffline = 0;
inline constexpr int kChatStatusOnline = 2;

// Override what you need. A listener must be detached (SetListener(nullptr)) before it goes.
class ChatClientListener {
  public:
    virtual ~ChatClientListener() = default;
    // What the client has to say about itself: refused requests, lost links.
    virtual void DebugReturn(ChatDebugLevel /*level*/, const std::string& /*message*/) {}
    virtual void OnConnected() {}
    // The connection ended or never came about; the client's DisconnectedCause() says why.
    virtual void OnDisconnected() {}
    virtual void OnChatStateChange(ChatState /*state*/) {}
    virtual void OnSubscribed(const std::vector<std::string>& /*channels*/) {}
    virtual void OnUnsubscribed(const std::vector<std::string>& /*channels*/) {}
    virtual void OnGetMessages(const std::string& /*channel*/,
                               const std::vector<std::string>& /*senders*/,
                               const std::vector<std::string>& /*messages*/) {}
    // `sender` is stamped by the service; a sent message comes back with the own id as sender.
    virtual void OnPrivateMessage(const std::string& /*sender*/, const std::string& /*message*/,
                                  const std::string& /*target*/) {}
    // A followed user's status: at once when following starts, then on every change; 0 when
    // the user's connection ends.
    virtual void OnStatusUpdate(const std::string& /*user*/, int /*status*/, bool /*gotMessage*/,
                                const std::string& /*message*/) {}
};

class ChatClient {
  public:
    virtual ~ChatClient() = default;

    virtual void SetListener(ChatClientListener* listener) = 0;
    // Uses `auth.UserId` and the token (`auth.Token`, else the "Token" parameter). Only clients
    // connected with the same application id and version reach each other.
    virtual bool Connect(const std::string& applicationId, const std::string& applicationVersion,
                         const AuthenticationValues& auth) = 0;
    // Moves bytes and notices lost links; the game calls it every frame while a client exists.
    virtual void Service() = 0;
    virtual void Disconnect() = 0;
    virtual ChatState State() const = 0;
    virtual bool CanChat() const = 0;
    virtual DisconnectCause DisconnectedCause() const = 0;
    virtual const std::string& UserId() const = 0;

    virtual bool Subscribe(const std::vector<std::string>& channels) = 0;
    virtual bool Unsubscribe(const std::vector<std::string>& channels) = 0;
    virtual bool PublishMessage(const std::string& channel, const std::string& message) = 0;
    virtual bool SetOnlineStatus(int status, const std::string& message) = 0;
    virtual bool AddFriends(const std::vector<std::string>& userIds) = 0;
    virtual bool RemoveFriends(const std::vector<std::string>& userIds) = 0;
    virtual bool SendPrivateMessage(const std::string& target, const std::string& message) = 0;
};

}  // namespace tumbora::services
