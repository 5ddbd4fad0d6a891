#pragma once
// How the realtime cores (rooms, chat) check the token a client presents with its user id. The
// back-end issues the tokens and provides the real verifier; the cores only see this interface.
#include <string_view>

namespace tumbora::server {

class TokenVerifier {
  public:
    virtual ~TokenVerifier() = default;
    // True when `token` was issued for `userId` and has not expired.
    virtual bool Verify(std::string_view userId, std::string_view token) const = 0;
};

}  // namespace tumbora::server
