#pragma once
// The social network's requests, shared by its service and the game's client. Everything lives
// under kSocialPathPrefix; the caller's access token travels in the query as `auth`, as the
// back-end's tickets do. Errors come with the back-end's error body and status.
//
//   POST signup      {"email","password","name"}                 -> {"id"}
//   POST signin      {"email","password","permissions":[...]}    -> {"access_token","user_id",
//                                                                    "permissions","expires_at_ms"}
//   GET  graph/<path>?<query>   "me?fields=name", "me/friends?limit=..&fields=..": the JSON node
//   GET  picture/<user id>?size=N                                -> a PNG (public)
//   POST friends/request {"to"}   POST friends/accept {"from"}   -> {}
//   POST apprequests {"to":[...],"message"}                      -> {"request","to":[...]}
//   GET  apprequests                                             ->
//   {"data":[{"id","from","message"}]} POST share {"link","title","description","picture"} ->
//   {"post_id"} (may be empty)
#include <array>
#include <string_view>

namespace tumbora::protocol {

inline constexpr std::string_view kSocialPathPrefix = "/social/";

// Read permissions a sign-in may grant; "publish_actions" also lets a share return its post id.
inline constexpr std::array<std::string_view, 4> kSocialPermissions = {
    "public_profile", "email", "user_friends", "publish_actions"};

inline constexpr std::size_t kMaxSocialPathBytes = 512;
inline constexpr std::size_t kMaxSocialTextBytes = 1024;

}  // namespace tumbora::protocol
