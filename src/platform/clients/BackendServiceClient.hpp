#pragma once
// The game's back-end client: each operation is one JSON request (BackendJson) POSTed over a
// RequestChannel to kBackendPathPrefix + its name, with the session ticket of the last login in
// the query. Answers are applied on the device's main thread, through its inbox, whatever thread
// the channel answers on.
//
// Service() fails requests that had no answer within Settings().RequestTimeoutMs; the owner
// calls it from the device's loop. A late answer to such a request is dropped.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/engine/Application.hpp"
#include "platform/services/BackendClient.hpp"
#include "platform/transport/RequestChannel.hpp"

namespace tumbora::clients {

class BackendServiceClient final : public services::BackendClient {
  public:
    BackendServiceClient(engine::Application& app,
                         std::shared_ptr<transport::RequestChannel> channel);
    BackendServiceClient(const BackendServiceClient&) = delete;
    BackendServiceClient& operator=(const BackendServiceClient&) = delete;

    void Service();

    // The player of the last successful login; empty before one.
    const std::string& LoggedInPlayFabId() const { return playFabId_; }
    std::size_t Pending() const { return pending_.size(); }

    void GetUserData(const std::string& playFabId,
                     std::function<void(const services::UserData&)> onSuccess,
                     ErrorCallback onError) override;
    void UpdateUserData(const services::UserDataChanges& data,
                        services::UserDataPermission permission, std::function<void()> onSuccess,
                        ErrorCallback onError) override;
    void LoginWithCustomID(const std::string& customId, bool createAccount, LoginCallback onSuccess,
                           ErrorCallback onError) override;
    void LoginWithEmailAddress(const std::string& email, const std::string& password,
                               LoginCallback onSuccess, ErrorCallback onError) override;
    void RegisterUser(const std::string& email, const std::string& password,
                      LoginCallback onSuccess, ErrorCallback onError) override;
    void LoginWithSocialToken(const std::string& accessToken, bool createAccount,
                              LoginCallback onSuccess, ErrorCallback onError) override;
    void LinkSocialAccount(const std::string& accessToken, bool forceLink, DoneCallback onSuccess,
                           ErrorCallback onError) override;
    void SendAccountRecoveryEmail(const std::string& email, DoneCallback onSuccess,
                                  ErrorCallback onError) override;
    void ResetPassword(const std::string& email, const std::string& recoveryCode,
                       const std::string& newPassword, DoneCallback onSuccess,
                       ErrorCallback onError) override;
    void UpdateUserTitleDisplayName(const std::string& displayName,
                                    std::function<void(const std::string&)> onSuccess,
                                    ErrorCallback onError) override;
    void GetFriendsList(bool includeSocialFriends,
                        std::function<void(const std::vector<services::FriendInfo>&)> onSuccess,
                        ErrorCallback onError) override;
    void AddFriend(const std::string& friendPlayFabId, DoneCallback onSuccess,
                   ErrorCallback onError) override;
    void RemoveFriend(const std::string& friendPlayFabId, DoneCallback onSuccess,
                      ErrorCallback onError) override;
    void GetRealtimeToken(const std::string& applicationId,
                          std::function<void(const std::string&)> onSuccess,
                          ErrorCallback onError) override;

  private:
    struct Waiting {
        double deadline;  // < 0: none
        int timeoutMs;
        ErrorCallback onError;
    };

    // Sends `request`; its decoded result goes to `onResult` on the main thread.
    template <class Request, class OnResult>
    void Call(const Request& request, OnResult onResult, ErrorCallback onError);
    template <class Request>
    void CallLogin(const Request& request, LoginCallback onSuccess, ErrorCallback onError);
    template <class Request>
    void CallDone(const Request& request, DoneCallback onSuccess, ErrorCallback onError);

    engine::Application& app_;
    std::shared_ptr<transport::RequestChannel> channel_;
    std::string ticket_;
    std::string playFabId_;
    std::uint64_t nextCall_ = 0;
    std::map<std::uint64_t, Waiting> pending_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // guards answers left in the inbox
};

}  // namespace tumbora::clients
