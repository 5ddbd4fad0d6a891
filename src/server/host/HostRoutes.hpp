#pragma once
// The back-end and the realtime database on the HTTP server, their requests run on the cores'
// loop thread.
#include <functional>

#include "platform/transport/HttpServer.hpp"
#include "server/backend/BackendCore.hpp"
#include "server/database/DatabaseCore.hpp"
#include "server/social/SocialCore.hpp"

namespace tumbora::server {

using LoopPost = std::function<void(std::function<void()>)>;

// A handler whose requests are handled on the loop that `post` runs work on; the answer may
// still come from another thread (the store's writer).
std::shared_ptr<transport::RequestHandler> OnLoop(std::shared_ptr<transport::RequestHandler> inner,
                                                  LoopPost post);

void AddServiceRoutes(transport::HttpServer& http, BackendCore& backend, DatabaseCore& database,
                      NowFn now, LoopPost post);
// The social network, on the same HTTP server.
void AddSocialRoutes(transport::HttpServer& http, SocialCore& social, NowFn now, LoopPost post);

}  // namespace tumbora::server
