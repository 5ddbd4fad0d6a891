#pragma once
// Room and chat tokens for worlds that do not host the back-end: the token of a user is a fixed
// text made from its id. A world that hosts the back-end uses its signed tokens instead.
#include <string>
#include <string_view>

#include "server/auth/TokenVerifier.hpp"

namespace tumbora::sim {

std::string TestToken(std::string_view userId);

class TestTokenVerifier final : public server::TokenVerifier {
public:
    bool Verify(std::string_view userId, std::string_view token) const override {
        return !userId.empty() && token == TestToken(userId);
    }
};

}  // namespace tumbora::sim
