/*
 * Lets a test send typed requests straight to a BackendCore and read each answer as a return
 * value. SetUp builds the core before each test, Call hands it one request together with the
 * current value of now, and Guest logs in through Call to get a session ticket for later calls.
 * The store, the realtime tokens and the social maps belong to the fixture and outlive a Rebuild,
 * so a test can swap settings and keep its data.
 */
#pragma once
// A back-end core on an in-memory store with a clock the test moves and a social network the
// test fills in.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

#include "server/backend/BackendCore.hpp"
#include "server/store/SqliteStore.hpp"

namespace tumbora::server::testing {

inline constexpr const char* kSecret = "test secret of thirty-two bytes!";

class FakeSocialNetwork final : public SocialVerifier {
  public:
    std::map<std::string, SocialIdentity> tokens;
    std::map<std::string, std::vector<std::string>> friends;

    std::optional<SocialIdentity> VerifyAccessToken(std::string_view token) const override {
        const auto it = tokens.find(std::string(token));
        if (it == tokens.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> FriendsOf(std::string_view userId) const override {
        const auto it = friends.find(std::string(userId));
        return it == friends.end() ? std::vector<std::string>{} : it->second;
    }
};

inline BackendSettings TestSettings() {
    BackendSettings s;
    s.secret = kSecret;
    s.passwordCost = PasswordCost::Minimum();
    return s;
}

class BackendTest : public ::testing::Test {
  protected:
    void SetUp() override { Rebuild(TestSettings()); }

    // Replaces only the core. The new one is constructed before the old one is destroyed, so both
    // exist on the same store for a moment.
    void Rebuild(BackendSettings settings, bool withSocial = true) {
        core = std::make_unique<BackendCore>(std::move(settings), store, realtime,
                                             withSocial ? &social : nullptr);
    }

    // Every call against the in-memory store answers before Handle returns.
    template <class Request>
    protocol::BackendResultOf<Request> Call(const Request& request, const std::string& ticket = {},
                                            const std::string& address = {}) {
        std::optional<protocol::BackendResultOf<Request>> out;
        core->Handle(BackendCall{ticket, address, now}, request,
                     [&](auto result) { out.emplace(std::move(result)); });
        // The callback writes to the local out by reference, so it has to run before this check.
        if (!out) throw std::logic_error("the core did not answer");
        return std::move(*out);
    }

    // Throws because GoogleTest's ASSERT macros only work in functions that return void.
    protocol::LoginResult Guest(const std::string& customId) {
        auto login = Call(protocol::LoginWithCustomIdRequest{{}, customId, true});
        if (!login) throw std::logic_error("guest login failed: " + login.error().message);
        return login.value();
    }

    std::int64_t now = 1'000'000;
    SqliteStore store{SqliteStoreOptions{":memory:", false, 1}};
    RealtimeTokens realtime{kSecret, 3'600'000, [this] { return now; }};
    FakeSocialNetwork social;
    // Declared last so that it is destroyed first, while the objects passed to it still exist.
    std::unique_ptr<BackendCore> core;
};

// The code of a failed result, or nullopt when it succeeded.
template <class T>
std::optional<protocol::BackendErrorCode> CodeOf(const protocol::BackendResult<T>& r) {
    if (r) return std::nullopt;
    return r.error().code;
}

}  // namespace tumbora::server::testing
