#pragma once
// Whole devices in a simulation world that hosts the back-end, chat and database: helpers to
// sign a device in through its own back-end client, to wait for answers, and to watch what the
// back-end receives.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/protocol/BackendJson.hpp"
#include "platform/transport/RequestTarget.hpp"
#include "sim/World.hpp"

namespace tumbora::sim::testing {

// What a request answered, once it has: its value or its error.
template <class T>
struct Answer {
    std::optional<T> value;
    std::optional<services::BackendError> error;
    int calls = 0;

    bool arrived() const { return calls > 0; }
    auto OnValue() {
        return [this](const T& v) {
            value = v;
            ++calls;
        };
    }
    auto OnDone() {
        return [this] {
            value = T{};
            ++calls;
        };
    }
    auto OnError() {
        return [this](const services::BackendError& e) {
            error = e;
            ++calls;
        };
    }
    std::string ErrorCode() const { return error ? error->code : "(none)"; }
};

// The answer of a request that has no value.
using DoneAnswer = Answer<std::monostate>;

// Records what chat pushes reach a device.
class ChatJournal final : public services::ChatClientListener {
  public:
    struct Private {
        std::string sender, message, target;
    };
    struct Status {
        std::string user;
        int status;
    };
    void OnConnected() override { ++connected; }
    void OnDisconnected() override { ++disconnected; }
    void OnSubscribed(const std::vector<std::string>& channels) override {
        subscribed.insert(subscribed.end(), channels.begin(), channels.end());
    }
    void OnPrivateMessage(const std::string& sender, const std::string& message,
                          const std::string& target) override {
        privates.push_back({sender, message, target});
    }
    void OnStatusUpdate(const std::string& user, int status, bool, const std::string&) override {
        statuses.push_back({user, status});
    }
    // The statuses reported for `user`, in order.
    std::vector<int> StatusesOf(const std::string& user) const {
        std::vector<int> out;
        for (const auto& s : statuses)
            if (s.user == user) out.push_back(s.status);
        return out;
    }

    int connected = 0;
    int disconnected = 0;
    std::vector<std::string> subscribed;
    std::vector<Private> privates;
    std::vector<Status> statuses;
};

class ServicesWorldTest : public ::testing::Test {
  public:
    explicit ServicesWorldTest(WorldOptions options = {}) : world(std::move(options)) {}
    // A device goes on after a component throws; the test fails on it here.
    void TearDown() override {
        EXPECT_EQ(world.faultCount(), 0u) << "a component's callback threw: see the log";
    }

    // Runs until the answer has come (within `seconds`).
    template <class T>
    bool Await(const Answer<T>& answer, double seconds = 2) {
        return world.RunUntil([&] { return answer.arrived(); }, seconds);
    }

    // Logs the device in with a custom id (creating the account) and returns the player id.
    std::string Guest(Device& device, const std::string& customId) {
        Answer<services::LoginResult> login;
        device.backend().LoginWithCustomID(customId, true, login.OnValue(), login.OnError());
        EXPECT_TRUE(Await(login)) << customId;
        EXPECT_TRUE(login.value) << login.ErrorCode();
        return login.value ? login.value->PlayFabId : std::string();
    }

    // The room and chat token of the device's logged-in player.
    std::string RealtimeToken(Device& device) {
        Answer<std::string> token;
        device.backend().GetRealtimeToken("tumbora", token.OnValue(), token.OnError());
        EXPECT_TRUE(Await(token));
        EXPECT_TRUE(token.value) << token.ErrorCode();
        return token.value.value_or("");
    }

    static services::AuthenticationValues Auth(const std::string& userId,
                                               const std::string& token) {
        services::AuthenticationValues auth;
        auth.AuthType = services::CustomAuthenticationType::Custom;
        auth.UserId = userId;
        auth.AddAuthParameter("username", userId);
        auth.AddAuthParameter("Token", token);
        return auth;
    }

    // Connects the device's chat client with `journal` as listener; true once connected.
    bool ConnectChat(Device& device, ChatJournal& journal, const std::string& userId,
                     const std::string& token) {
        device.chat().SetListener(&journal);
        EXPECT_TRUE(device.chat().Connect("chat-app", "1", Auth(userId, token)));
        return world.RunUntil([&] { return journal.connected > 0 || journal.disconnected > 0; },
                              2) &&
               journal.connected > 0;
    }

    // The update-user-data requests the back-end has received, decoded, in order.
    void TapUpdates() {
        auto updates = std::make_shared<std::vector<protocol::UpdateUserDataRequest>>();
        world.TapBackend([updates](const transport::Request& request) {
            const auto target = transport::ParseRequestTarget(request.path);
            if (!target ||
                target->path != std::string(protocol::kBackendPathPrefix) + "UpdateUserData")
                return;
            auto decoded =
                protocol::DecodeBackendRequest<protocol::UpdateUserDataRequest>(request.body);
            if (decoded) updates->push_back(decoded.value());
        });
        tappedUpdates_ = updates;
    }
    const std::vector<protocol::UpdateUserDataRequest>& Updates() const { return *tappedUpdates_; }

    // The record the back-end holds for `playerId`, read as the player itself.
    services::UserData Stored(Device& device, const std::string& playerId) {
        Answer<services::UserData> data;
        device.backend().GetUserData(playerId, data.OnValue(), data.OnError());
        EXPECT_TRUE(Await(data));
        EXPECT_TRUE(data.value) << data.ErrorCode();
        return data.value.value_or(services::UserData{});
    }

    World world;

  private:
    std::shared_ptr<std::vector<protocol::UpdateUserDataRequest>> tappedUpdates_ =
        std::make_shared<std::vector<protocol::UpdateUserDataRequest>>();
};

}  // namespace tumbora::sim::testing
