#pragma once
// Realtime tokens for tests and simulations that sign devices in without the back-end: a token
// of a user that a world with the default secret admits, valid for as long as any run lasts.
// A world that signs its players in through the back-end uses the back-end's tokens instead.
#include <string>
#include <string_view>

namespace tumbora::sim {

// The world's default signing secret. A setting of the world (WorldOptions::tokenSecret), known
// to anyone who reads this: only for simulations, never for a server.
inline constexpr std::string_view kWorldTokenSecret = "tumbora simulation world secret";

std::string TestToken(std::string_view userId);

}  // namespace tumbora::sim
