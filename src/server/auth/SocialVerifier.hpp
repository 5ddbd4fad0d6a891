#pragma once
// How the back-end checks a social-network access token and finds the player's friends there.
// The social service implements it; the back-end only sees this interface.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumbora::server {

struct SocialIdentity {
    std::string userId;  // the social network's user id
    std::string name;
};

class SocialVerifier {
  public:
    virtual ~SocialVerifier() = default;
    // The user the token was issued to; nullopt when the network does not accept it.
    virtual std::optional<SocialIdentity> VerifyAccessToken(std::string_view accessToken) const = 0;
    // The user ids of the user's friends on the social network.
    virtual std::vector<std::string> FriendsOf(std::string_view socialUserId) const = 0;
};

}  // namespace tumbora::server
