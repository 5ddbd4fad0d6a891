#include "server/host/HostRoutes.hpp"

#include "platform/protocol/BackendDatabase.hpp"
#include "platform/protocol/BackendMessages.hpp"
#include "platform/protocol/SocialMessages.hpp"
#include "server/backend/BackendHttpRoutes.hpp"
#include "server/database/DatabaseRoutes.hpp"
#include "server/social/SocialRoutes.hpp"

namespace tumbora::server {

namespace {

class LoopHandler final : public transport::RequestHandler {
  public:
    LoopHandler(std::shared_ptr<transport::RequestHandler> inner, LoopPost post)
        : inner_(std::move(inner)), post_(std::move(post)) {}

    void Handle(const transport::Request& request,
                std::function<void(transport::Response)> reply) override {
        post_([inner = inner_, request, reply = std::move(reply)]() mutable {
            inner->Handle(request, std::move(reply));
        });
    }

  private:
    std::shared_ptr<transport::RequestHandler> inner_;
    LoopPost post_;
};

}  // namespace

std::shared_ptr<transport::RequestHandler> OnLoop(std::shared_ptr<transport::RequestHandler> inner,
                                                  LoopPost post) {
    return std::make_shared<LoopHandler>(std::move(inner), std::move(post));
}

void AddServiceRoutes(transport::HttpServer& http, BackendCore& backend, DatabaseCore& database,
                      NowFn now, LoopPost post) {
    http.Route(std::string(protocol::kBackendPathPrefix), {"POST"},
               OnLoop(std::make_shared<BackendHttpRoutes>(backend, now), post));
    http.Route(std::string(protocol::kDatabasePathPrefix), {"GET", "PUT"},
               OnLoop(std::make_shared<DatabaseRoutes>(database, now), post));
}

void AddSocialRoutes(transport::HttpServer& http, SocialCore& social, NowFn now, LoopPost post) {
    http.Route(std::string(protocol::kSocialPathPrefix), {"GET", "POST"},
               OnLoop(std::make_shared<SocialRoutes>(social, now), post));
}

}  // namespace tumbora::server
