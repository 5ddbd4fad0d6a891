#pragma once
// The game's chat client, speaking the chat frames (chat.proto) over a byte link.
//
// Two sides, both on the device's main thread, like the room client:
//  - Service() moves bytes: it reads what arrived, notices time-outs, keeps a quiet link alive
//    and sends queued requests. The game calls it every frame; the device's loop may too.
//  - What arrives is posted to the device's inbox and applied there: the client's state and the
//    listener's callbacks change together, between frames.
//
// The chat frames have no ping of their own: a client that has sent nothing for a while sends an
// empty remove-friends request, which changes nothing and whose answer shows both ends that the
// other is still there.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Application.hpp"
#include "platform/protocol/chat.pb.h"
#include "platform/services/ChatClient.hpp"
#include "platform/transport/Link.hpp"

namespace tumbora::clients {

struct ChatClientConfig {
    double connectTimeout = 10;     // seconds for the link to open and the server to accept us
    double disconnectTimeout = 10;  // seconds of silence from the server before giving up
    double keepAliveInterval = 2;   // seconds without sending before a keep-alive goes out
};

class ChatServiceClient final : public services::ChatClient {
  public:
    ChatServiceClient(engine::Application& app, std::shared_ptr<transport::Connector> connector,
                      std::string address, ChatClientConfig config = {});
    ~ChatServiceClient() override;
    ChatServiceClient(const ChatServiceClient&) = delete;
    ChatServiceClient& operator=(const ChatServiceClient&) = delete;

    void SetListener(services::ChatClientListener* listener) override { listener_ = listener; }
    // The server the next Connect reaches ("host:port"); a link already made stays where it is.
    void SetServer(std::string address) { address_ = std::move(address); }
    bool Connect(const std::string& applicationId, const std::string& applicationVersion,
                 const services::AuthenticationValues& auth) override;
    void Service() override;
    void Disconnect() override;
    services::ChatState State() const override { return state_; }
    bool CanChat() const override { return state_ == services::ChatState::Connected; }
    services::DisconnectCause DisconnectedCause() const override { return cause_; }
    const std::string& UserId() const override { return userId_; }

    bool Subscribe(const std::vector<std::string>& channels) override;
    bool Unsubscribe(const std::vector<std::string>& channels) override;
    bool PublishMessage(const std::string& channel, const std::string& message) override;
    bool SetOnlineStatus(int status, const std::string& message) override;
    bool AddFriends(const std::vector<std::string>& userIds) override;
    bool RemoveFriends(const std::vector<std::string>& userIds) override;
    bool SendPrivateMessage(const std::string& target, const std::string& message) override;

  private:
    using Frame = protocol::chat::ChatClientFrame;

    // link side
    void OnLinkOpened();
    void OnMessage(const std::string& bytes);
    void DropLink(services::DisconnectCause cause, bool tellServer);
    std::uint32_t Queue(Frame frame);
    void SendQueued();
    double Now() const { return app_.clock().Now(); }

    // main-thread side
    void Post(std::function<void()> work);
    void Apply(const protocol::chat::ChatServerFrame& frame);
    void ApplyResult(const protocol::chat::ChatResult& result);
    void LinkLost(services::DisconnectCause cause);
    void SetState(services::ChatState state);
    void Debug(services::ChatDebugLevel level, const std::string& message);

    engine::Application& app_;
    std::shared_ptr<transport::Connector> connector_;
    std::string address_;
    ChatClientConfig config_;
    services::ChatClientListener* listener_ = nullptr;

    protocol::chat::ChatConnect connect_;
    std::string userId_;
    std::shared_ptr<transport::Link> link_;
    std::vector<std::string> outgoing_;
    double linkStarted_ = 0;
    double lastHeard_ = 0;
    double lastSent_ = 0;
    std::uint32_t nextRequest_ = 0;
    std::uint32_t connectRequest_ = 0;
    std::optional<services::DisconnectCause> serverReason_;

    services::ChatState state_ = services::ChatState::Uninitialized;
    services::DisconnectCause cause_ = services::DisconnectCause::None;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tumbora::clients
