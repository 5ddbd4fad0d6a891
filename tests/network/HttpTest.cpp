// The HTTP server's own answers and the client channel, with handlers that misbehave.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "NetFixture.hpp"
#include "platform/transport/HttpServer.hpp"

namespace tumbora::network_test {
namespace {

using transport::Request;
using transport::Response;

// Echoes the request, never answers, answers twice, or throws, by path.
class OddHandler final : public transport::RequestHandler {
  public:
    void Handle(const Request& r, std::function<void(Response)> reply) override {
        if (r.path.starts_with("/t/silent")) return;
        if (r.path.starts_with("/t/throw")) throw std::runtime_error("boom");
        if (r.path.starts_with("/t/twice")) {
            reply({201, R"({"first":true})", {}});
            reply({500, R"({"second":true})", {}});
            return;
        }
        if (r.path.starts_with("/t/later")) {
            std::thread([reply] { reply({200, R"({"later":true})", {}}); }).detach();
            return;
        }
        reply({200,
               nlohmann::json{
                   {"method", r.method}, {"path", r.path}, {"body", r.body}, {"peer", r.peer}}
                   .dump(),
               {}});
    }
};

class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        transport::HttpServerOptions o;
        o.maxBodyBytes = 1000;
        o.replyTimeoutMs = 300;
        server = std::make_unique<transport::HttpServer>(o);
        server->Route("/t/", {"POST", "PUT"}, std::make_shared<OddHandler>());
        server->Page("/health", [] {
            return transport::HttpPage{200, "application/json", R"({"status":"ok"})"};
        });
        server->Start();
        channel = std::make_unique<transport::HttpRequestChannel>("127.0.0.1:" +
                                                                  std::to_string(server->Port()));
    }
    std::unique_ptr<transport::HttpServer> server;
    std::unique_ptr<transport::HttpRequestChannel> channel;
};

TEST_F(HttpTest, TheServerAnswersWhatNoHandlerCanWithAJsonError) {
    struct Case {
        std::string method, path, body;
        int status;
        std::string error;  // the error's name; empty for a handler's own answer
    };
    const std::vector<Case> cases = {
        {"POST", "/t/echo?auth=a%20b", "{}", 200, ""},
        {"PUT", "/t/echo", "{}", 200, ""},
        {"GET", "/t/echo", "", 405, "MethodNotAllowed"},
        {"POST", "/elsewhere", "{}", 404, "NotFound"},
        {"POST", "/t/echo", std::string(1001, 'x'), 413, "RequestTooLarge"},
        {"POST", "/t/silent", "{}", 504, "Timeout"},
        {"POST", "/t/throw", "{}", 500, "InternalError"},
        {"POST", "/t/twice", "{}", 201, ""},
        {"POST", "/t/later", "{}", 200, ""},
        {"GET", "/health?x=1", "", 200, ""},
        {"POST", "/health", "", 405, "MethodNotAllowed"},
    };
    for (const auto& c : cases) {
        const Response r = Call(*channel, c.method, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << ": " << r.body << r.error;
        const auto j = nlohmann::json::parse(r.body, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << c.path << ": " << r.body;
        if (!c.error.empty()) {
            EXPECT_EQ(j["error"]["name"], c.error) << c.path;
        }
    }
    // The handler sees the target as sent, query and escapes included, and the caller's address.
    const auto echo =
        nlohmann::json::parse(Call(*channel, "POST", "/t/echo?auth=a%20b", "{\"k\":1}").body);
    EXPECT_EQ(echo["path"], "/t/echo?auth=a%20b");
    EXPECT_EQ(echo["body"], "{\"k\":1}");
    EXPECT_EQ(echo["peer"], "127.0.0.1");
    EXPECT_EQ(server->Errors(), 6u);
}

TEST_F(HttpTest, TheChannelKeepsOrderAndReportsAServerThatIsGone) {
    std::vector<int> order;
    std::mutex m;
    std::atomic<int> answered{0};
    for (int i = 0; i < 20; ++i)
        channel->Send({"POST", "/t/echo", std::to_string(i), {}}, [&, i](Response r) {
            EXPECT_EQ(r.status, 200);
            std::lock_guard lock(m);
            order.push_back(i);
            ++answered;
        });
    ASSERT_TRUE(WaitFor([&] { return answered == 20; }, 10));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);

    server->Stop();
    const Response gone = Call(*channel, "POST", "/t/echo", "{}");
    EXPECT_EQ(gone.status, 0);
    EXPECT_FALSE(gone.error.empty());
    transport::HttpRequestChannel nowhere("not an address");
    EXPECT_EQ(Call(nowhere, "GET", "/health").status, 0);
}

// A stop that comes right after the start, before the listening loop has run, used to leave the
// loop serving for ever and the destructor waiting on it; every one of these must return.
TEST(HttpServerLife, StopsInWhateverStateItIsIn) {
    for (int i = 0; i < 300; ++i) {
        transport::HttpServer s(transport::HttpServerOptions{});
        s.Start();
        ASSERT_NE(s.Port(), 0);
        s.Stop();
        s.Stop();  // a second stop is harmless
    }
    transport::HttpServer never(transport::HttpServerOptions{});
    never.Stop();  // nor is a stop before the start
}

}  // namespace
}  // namespace tumbora::network_test
