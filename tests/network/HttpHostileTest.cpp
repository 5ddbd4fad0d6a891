// The HTTP server against hostile clients on loopback: connections that send a request a byte at
// a time or not at all, from one address and from many; differing Content-Length headers; and
// HTTPS with a certificate made for the test. Each shows the limit holding while a well-behaved
// client is still answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

#include "NetFixture.hpp"
#include "platform/transport/HttpServer.hpp"
#include "server/host/ServerHost.hpp"

namespace tumbora::network_test {
namespace {

using namespace std::chrono_literals;

// A TCP connection to the server from a loopback address of its own (127.0.0.x).
struct RawConnection {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    RawConnection(std::uint16_t port, const char* from) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawConnection() { ::close(fd); }
    bool Send(std::string_view bytes) const {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // What the server sent within the wait, up to its close; `closed` tells whether it closed.
    std::string Read(int waitMs, bool* closed = nullptr) const {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        if (closed) *closed = false;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    bool connected = false;
};

constexpr const char* kPartialRequest =
    "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";  // never ends

transport::HttpServerOptions SmallServer() {
    transport::HttpServerOptions o;
    o.threads = 4;
    o.requestDeadlineMs = 1500;
    o.impatientDeadlineMs = 200;
    o.reservedThreads = 1;
    o.connectionsPerAddress = 2;
    return o;
}

struct Served {
    explicit Served(transport::HttpServerOptions o) : server(std::move(o)) {
        server.Page("/health", [] {
            return transport::HttpPage{200, "application/json", R"({"ok":true})"};
        });
        server.Start();
    }
    transport::HttpServer server;
};

// A well-behaved GET from 127.0.0.1: its status, 0 when no answer came within the client's wait.
int Get(std::uint16_t port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(5, 0);
    auto r = client.Get("/health");
    return r ? r->status : 0;
}

TEST(HttpHostile, SlowConnectionsFromOneAddressAndFromManyLeaveHttpAnsweringOthers) {
    Served s(SmallServer());
    const auto port = s.server.Port();
    // Four slow connections from one address (twice the cap), then one each from four more:
    // more than the server has workers.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 4; ++i)
        slow.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
    for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"})
        slow.push_back(std::make_unique<RawConnection>(port, from));
    for (auto& c : slow) {
        ASSERT_TRUE(c->connected);
        c->Send(kPartialRequest);
    }
    // The same address's third and fourth are turned away at once.
    int busy = 0;
    for (int i = 0; i < 4; ++i)
        if (slow[static_cast<std::size_t>(i)]->Read(2000).starts_with("HTTP/1.1 503")) ++busy;
    EXPECT_EQ(busy, 2);
    EXPECT_EQ(s.server.ConnectionsRefused(), 2u);
    // The others hold workers, but a well-behaved client is answered, again and again.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Get(port), 200) << i;
}

TEST(HttpHostile, ARequestTrickledAByteAtATimeIsCutAtItsDeadline) {
    Served s(SmallServer());
    RawConnection trickle(s.server.Port(), "127.0.0.7");
    ASSERT_TRUE(trickle.connected);
    // Each byte well within the per-read time-out; the whole would take 12 s.
    const std::string request = std::string("GET /health HTTP/1.1\r\nHost: x\r\nX-Pad: ") +
                                std::string(60, 'p') + "\r\n\r\n";
    std::size_t sent = 0;
    bool closed = false;
    for (; sent < request.size() && !closed; ++sent) {
        if (!trickle.Send(request.substr(sent, 1))) break;
        trickle.Read(150, &closed);
    }
    EXPECT_TRUE(closed || sent < request.size()) << "the whole request was taken, byte by byte";
    EXPECT_LT(sent, request.size());
    EXPECT_EQ(Get(s.server.Port()), 200);
}

TEST(HttpHostile, DifferingDuplicateContentLengthsAreRefusedAndEndTheConnection) {
    Served s(SmallServer());
    struct Case {
        const char* lengths;
        const char* status;
    };
    for (const Case c : {Case{"Content-Length: 4\r\nContent-Length: 10\r\n", "HTTP/1.1 400"},
                         Case{"Content-Length: 4\r\ncontent-length: 40\r\n", "HTTP/1.1 400"},
                         Case{"Content-Length: 4\r\nContent-Length: 4\r\n",
                              "HTTP/1.1 405"}}) {  // one length: a page takes no POST
        RawConnection r(s.server.Port(), "127.0.0.8");
        ASSERT_TRUE(r.connected);
        r.Send(std::string("POST /health HTTP/1.1\r\nHost: x\r\n") + c.lengths + "\r\nbody");
        bool closed = false;
        const std::string answer = r.Read(2000, &closed);
        EXPECT_TRUE(answer.starts_with(c.status)) << c.lengths << answer;
        if (std::string_view(c.status).ends_with("400")) {
            EXPECT_TRUE(closed) << c.lengths;
        }
    }
}

TEST(HttpHostile, WithACertificateTheServerSpeaksHttpsAndNothingPlain) {
    TempDir dir;
    const auto cert = dir.path() / "cert.pem", key = dir.path() / "key.pem";
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 "
        "-keyout " +
        key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    auto o = SmallServer();
    o.tlsCertFile = cert.string();
    o.tlsKeyFile = key.string();
    Served s(o);
    EXPECT_TRUE(s.server.Tls());
    httplib::SSLClient tls("127.0.0.1", s.server.Port());
    tls.set_ca_cert_path(cert.c_str());
    tls.enable_server_certificate_verification(true);
    tls.set_read_timeout(5, 0);
    for (int i = 0; i < 3; ++i) {  // kept alive over one TLS session
        auto r = tls.Get("/health");
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, R"({"ok":true})");
    }
    EXPECT_EQ(Get(s.server.Port()), 0);  // plain HTTP gets no answer
    // A TLS connection that never says hello is cut at the deadline like a slow request.
    RawConnection silent(s.server.Port(), "127.0.0.9");
    bool closed = false;
    silent.Read(5000, &closed);
    EXPECT_TRUE(closed);
    // A key that is not there is refused when the server is made.
    o.tlsKeyFile = (dir.path() / "missing.pem").string();
    EXPECT_THROW(transport::HttpServer{o}, std::runtime_error);
}

TEST(HttpHostile, APlainHttpPortBeyondLoopbackIsNamedInTheLog) {
    for (const char* bind : {"127.0.0.1", "0.0.0.0"}) {
        TempDir dir;
        server::ServerConfig c;
        c.bindAddress = bind;
        c.dataDir = dir.path();
        c.httpPort = c.roomPort = c.chatPort = c.videoPort = 0;
        c.roomHosts = 1;
        std::ostringstream out;
        auto log = std::make_shared<spdlog::logger>(
            "test", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
        server::ServerHost host(c, log);
        host.Start();
        host.Stop();
        const bool warned =
            out.str().find("serves plain HTTP beyond this machine") != std::string::npos;
        EXPECT_EQ(warned, std::string(bind) == "0.0.0.0") << out.str();
    }
}

}  // namespace
}  // namespace tumbora::network_test
