/*
 * Declares a client whose whole session is one access token kept in memory. Logging in or
 * restoring a saved token sets it, logging out clears it, and the requests made in between carry
 * it. Each call returns at once and reports through its `done` callback, which is skipped if the
 * client is destroyed first.
 */
#pragma once
// The game's social network client over a RequestChannel (HTTP to tumbora-server, or a link of
// the simulation's network), as platform/protocol/SocialMessages.hpp lays out. Answers are
// applied on the device's main thread, through its inbox.
#include <memory>
#include <string>

#include "platform/engine/Application.hpp"
#include "platform/services/SocialNetwork.hpp"
#include "platform/transport/RequestChannel.hpp"

namespace tumbora::clients {

// The application is held by reference and must outlive the client, and also any request still
// waiting in the channel, since its callback posts to the application.
class SocialServiceClient final : public services::SocialNetwork {
  public:
    SocialServiceClient(engine::Application& app,
                        std::shared_ptr<transport::RequestChannel> channel);
    // A copy would share alive_ with its source, so destroying one would not stop pending
    // callbacks that hold its `this`.
    SocialServiceClient(const SocialServiceClient&) = delete;
    SocialServiceClient& operator=(const SocialServiceClient&) = delete;

    // An empty sheet is allowed; LogInWithReadPermissions then reports a cancelled login.
    void SetSignInSheet(SignInSheet sheet) override { sheet_ = std::move(sheet); }
    bool IsInitialized() const override { return initialized_; }
    void Init(std::function<void()> onInit, std::function<void(bool)> onHideUnity) override;
    void ActivateApp() override {}
    // Depends on the token string alone: a restored token counts as logged in at once, without a
    // request and whatever its expiry time.
    bool IsLoggedIn() const override { return !token_.TokenString.empty(); }
    // The reference follows token_, so a later login or logout changes what it shows; copy the
    // token to keep it.
    const services::SocialAccessToken& CurrentAccessToken() const override { return token_; }
    void SetCurrentAccessToken(services::SocialAccessToken token) override {
        token_ = std::move(token);
    }

    void LogInWithReadPermissions(
        const std::vector<std::string>& permissions,
        std::function<void(const services::SocialLoginResult&)> done) override;
    void LogIn(const std::string& email, const std::string& password,
               const std::vector<std::string>& permissions,
               std::function<void(const services::SocialLoginResult&)> done) override;
    // Clears the token locally and sends nothing to the service.
    void LogOut() override { token_ = {}; }

    void API(const std::string& path,
             std::function<void(const services::SocialGraphResult&)> done) override;
    void DownloadPicture(const std::string& url,
                         std::function<void(const services::SocialPictureResult&)> done) override;
    void ShareLink(const std::string& contentUrl, const std::string& title,
                   const std::string& description, const std::string& photoUrl,
                   std::function<void(const services::SocialShareResult&)> done) override;
    void AppRequest(const std::string& message, const std::vector<std::string>& to,
                    std::function<void(const services::SocialAppRequestResult&)> done) override;

    void SignUp(const std::string& email, const std::string& password, const std::string& name,
                std::function<void(const std::string&, const std::string&)> done) override;
    void RequestFriend(const std::string& userId,
                       std::function<void(const services::SocialDone&)> done) override;
    void AcceptFriend(const std::string& userId,
                      std::function<void(const services::SocialDone&)> done) override;

  private:
    // Sends and hands the answer to `apply` on the main thread.
    void Send(std::string method, std::string target, std::string body,
              std::function<void(const transport::Response&)> apply);
    // `path` under the network's prefix, with the current token in the query.
    std::string Target(const std::string& path) const;

    engine::Application& app_;
    std::shared_ptr<transport::RequestChannel> channel_;
    SignInSheet sheet_;
    bool initialized_ = false;
    services::SocialAccessToken token_;
    // Pending callbacks hold weak pointers to this and do nothing once it has expired with the
    // client. Its value is not read; only its lifetime matters.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tumbora::clients
