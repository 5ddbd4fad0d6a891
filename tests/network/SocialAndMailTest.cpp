// The social network and outgoing mail of tumbora-server as its own process: the network's
// routes over HTTP (sign-in, token, graph, picture, friends, app requests, share) and the
// back-end refusing forged tokens; the recovery mail written as an .eml file carrying the code
// while the store keeps none; and SMTP delivery to a tiny relay the test runs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "NetFixture.hpp"

#include "platform/transport/RequestTarget.hpp"
#include "server/host/MailDelivery.hpp"

namespace tumbora::network_test {
namespace {

using nlohmann::json;

// Binary mode keeps every carriage return and line feed as stored, which the mail checks below
// compare exactly. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only the permission bits are kept. A path that cannot be examined gives 0, which matches neither
// mode the tests expect, so a missing file fails the comparison.
unsigned ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class SocialServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.Start();
        http = std::make_unique<transport::HttpRequestChannel>(server.addresses().http);
    }
    // A null body is sent as an empty string, not as the JSON text null. Any status but 200 is
    // recorded as a failure and gives a null value; calling value() on that throws, so a caller
    // that reads a field stops there.
    json Ok(const std::string& method, const std::string& path, const json& body = nullptr) {
        const auto r = Call(*http, method, path, body.is_null() ? "" : body.dump());
        EXPECT_EQ(r.status, 200) << path << ": " << r.body << r.error;
        return r.status == 200 ? json::parse(r.body, nullptr, false) : json();
    }
    // Signs up on the network and signs in with the friends permission: (user id, token).
    std::pair<std::string, std::string> Member(const std::string& email, const std::string& name) {
        const auto id = Ok("POST", "/social/signup",
                           {{"email", email}, {"password", "pass word"}, {"name", name}});
        const auto in = Ok("POST", "/social/signin",
                           {{"email", email},
                            {"password", "pass word"},
                            {"permissions", {"public_profile", "email", "user_friends"}}});
        // The two fallbacks differ on purpose: if both replies lacked an id, equal defaults would
        // compare as a match.
        EXPECT_EQ(in.value("user_id", ""), id.value("id", "?"));
        return {in.value("user_id", ""), in.value("access_token", "")};
    }
    // Encoding keeps characters of the token that have a meaning in a query from ending or
    // splitting the parameter.
    static std::string Auth(const std::string& token) {
        return "auth=" + transport::PercentEncode(token);
    }

    // Members are destroyed in reverse order, so the channel goes first, then the server process,
    // and the directory it works in last.
    TempDir dir;
    ServerProcess server{dir.path(), {"--log-level", "info", "--requests-per-address", "1000"}};
    std::unique_ptr<transport::HttpRequestChannel> http;
};

TEST_F(SocialServerTest, TheNetworksRoutesServeTwoFriendsAndTheBackEndChecksItsTokens) {
    const auto [ann, annToken] = Member("ann@example.org", "Ann");
    const auto [bob, bobToken] = Member("bob@example.org", "Bob");
    // A friendship takes both sides: Ann asks with her token naming Bob, then Bob accepts with his
    // own token naming Ann.
    Ok("POST", "/social/friends/request?" + Auth(annToken), {{"to", bob}});
    Ok("POST", "/social/friends/accept?" + Auth(bobToken), {{"from", ann}});

    EXPECT_EQ(Ok("GET", "/social/graph/me?fields=name&" + Auth(annToken)).value("name", ""), "Ann");
    const auto picture =
        Ok("GET", "/social/graph/me?fields=picture.width(200).height(200)&" + Auth(annToken));
    const std::string url = picture["picture"]["data"].value("url", "");
    // The graph answers with a path on the same server, built from the user id and the size asked
    // for: width 200 gives size=200. The next call fetches it with no token.
    EXPECT_EQ(url, "/social/picture/" + ann + "?size=200");
    const auto png = Call(*http, "GET", url, "");
    ASSERT_EQ(png.status, 200);
    // The PNG signature shows that the body is an image and not an error text sent with status
    // 200.
    EXPECT_TRUE(png.body.starts_with("\x89PNG\r\n\x1a\n"));
    // Read with Bob's token, so the friendship is checked from the accepting side, while the
    // request came from Ann.
    const auto friends = Ok("GET",
                            "/social/graph/me/friends?limit=5000&fields=id,name,picture.width(100)."
                            "height(100)&" +
                                Auth(bobToken));
    ASSERT_EQ(friends["data"].size(), 1u) << friends.dump();
    EXPECT_EQ(friends["data"][0].value("name", ""), "Ann");

    const auto invite = Ok("POST", "/social/apprequests?" + Auth(annToken),
                           {{"to", {bob}}, {"message", "Come and play"}});
    EXPECT_FALSE(invite.value("request", "").empty());
    const auto inbox = Ok("GET", "/social/apprequests?" + Auth(bobToken));
    ASSERT_EQ(inbox["data"].size(), 1u);
    EXPECT_EQ(inbox["data"][0].value("from", ""), ann);
    // Sharing still answers 200 without the permission, but with an empty post_id. The fallback
    // "?" makes a reply with no post_id at all fail.
    const auto post = Ok("POST", "/social/share?" + Auth(annToken),
                         {{"link", "https://example.org/game"}, {"title", "Check it out!"}});
    EXPECT_EQ(post.value("post_id", "?"), "");  // not granted publish_actions

    // Goes through Call and not Ok, because the later tokens are expected to be refused.
    auto login = [&](const std::string& token) {
        return Call(*http, "POST", "/Client/LoginWithSocial",
                    json{{"AccessToken", token}, {"CreateAccount", true}}.dump());
    };
    // The genuine token must work first; otherwise the refusals below could come from a route that
    // refuses everything.
    const auto first = login(annToken);
    ASSERT_EQ(first.status, 200) << first.body;
    std::string forged = annToken;
    // The replacement differs from the last character whatever it is: an 'a' becomes 'b', anything
    // else becomes 'a'.
    forged.back() = forged.back() == 'a' ? 'b' : 'a';
    // One real token with a single character changed, one made up, and an empty one. Both the back
    // end's login and the network's own graph have to refuse each of them.
    for (const auto& token :
         {forged, std::string("100000000000000-1.9999999999999.00"), std::string("")}) {
        const auto r = login(token);
        EXPECT_NE(r.status, 200) << token;
        EXPECT_NE(r.body.find("InvalidSocialToken"), std::string::npos) << r.body;
        const auto graph = Call(*http, "GET", "/social/graph/me?" + Auth(token), "");
        EXPECT_NE(graph.status, 200);
    }
}

TEST_F(SocialServerTest, ARecoveryMailIsWrittenOutWithItsCodeAndTheStoreKeepsNone) {
    const auto registered = Call(
        *http, "POST", "/Client/RegisterUser",
        json{{"Email", "carol@example.org"}, {"Password", "old password"}, {"DisplayName", "Carol"}}
            .dump());
    ASSERT_EQ(registered.status, 200) << registered.body;
    Ok("POST", "/Client/SendAccountRecoveryEmail", {{"Email", "carol@example.org"}});

    const auto outbox = dir.path() / "outbox";
    std::filesystem::path mail;
    // Written by the server's mail thread: wait for the file (the server's log also says where).
    for (int i = 0; i < 1000 && mail.empty(); ++i) {
        // The directory may not exist yet, and iterating over a missing one would throw. The loop
        // makes up to 1000 tries 20 ms apart, about 20 seconds.
        if (std::filesystem::exists(outbox))
            for (const auto& e : std::filesystem::directory_iterator(outbox))
                if (e.path().extension() == ".eml") mail = e.path();
        if (mail.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(mail.empty()) << "no mail in " << outbox;
    // The mail carries a usable code in plain text, so only the owner may enter the directory or
    // read the file.
    EXPECT_EQ(ModeOf(outbox), 0700u);
    EXPECT_EQ(ModeOf(mail), 0600u);
    const std::string text = ReadAll(mail);
    EXPECT_NE(text.find("To: carol@example.org\r\n"), std::string::npos) << text;
    // The leading line break proves that the header starts a line of its own and is not text
    // inside another one.
    EXPECT_NE(text.find("\r\nSubject: Tumbora account recovery\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nDate: "), std::string::npos);
    EXPECT_NE(text.find("\r\n\r\n"), std::string::npos);  // headers end, body begins
    const auto at = text.find("Recovery code: ");
    ASSERT_NE(at, std::string::npos) << text;
    // "Recovery code: " is 15 characters long, so the code is the 12 characters after it. A
    // shorter code would pull in the line end, which the alphabet check below rejects.
    const std::string code = text.substr(at + 15, 12);
    // The alphabet leaves out I, O, 0 and 1.
    ASSERT_EQ(code.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos)
        << code;

    // Using the code taken from the file shows that it is the one the server accepts, not merely
    // text of the right shape.
    const auto reset = Call(
        *http, "POST", "/Client/ResetPassword",
        json{{"Email", "carol@example.org"}, {"RecoveryCode", code}, {"Password", "new password"}}
            .dump());
    EXPECT_EQ(reset.status, 200) << reset.body;
    const auto oldLogin =
        Call(*http, "POST", "/Client/LoginWithEmailAddress",
             json{{"Email", "carol@example.org"}, {"Password", "old password"}}.dump());
    EXPECT_NE(oldLogin.status, 200);

    // The process is ended and waited for before its files are read, so none of them is still
    // being written during the scan.
    server.Signal(SIGTERM);
    ASSERT_NE(server.Wait(), -1);
    // Nothing of the store (database, journal) holds the code: only its digest was kept, and
    // the sealed queued mail is gone once written out.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        // The iterator does not descend into directories, so the outbox, whose mail rightly holds
        // the code, is left out of the search.
        if (e.is_regular_file()) {
            EXPECT_EQ(ReadAll(e.path()).find(code), std::string::npos) << e.path();
        }
    }
    EXPECT_EQ(server.Output().find(code), std::string::npos);
}

// Enough of an SMTP relay for one mail: greets, takes EHLO/MAIL/RCPT/DATA/QUIT, keeps the
// transcript.
class TinySmtpRelay {
  public:
    TinySmtpRelay() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname then reads
        // back which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 1);
        // Started once the socket listens, so a client may connect before accept is reached. All
        // members are already initialised when the constructor body runs, including the mutex and
        // transcript declared after the thread.
        thread_ = std::thread([this] { Serve(); });
    }
    // Shutting the listening socket down wakes an accept that no client ever answered. A connected
    // client must hang up before the join can return, so the tests end the scope of their
    // MailDelivery before the relay goes.
    ~TinySmtpRelay() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    // Returns a copy taken under the lock, since Serve appends from its own thread.
    std::string transcript() {
        std::lock_guard lock(mutex_);
        return transcript_;
    }

  private:
    void Serve() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        // Ends each reply with the line break SMTP requires. MSG_NOSIGNAL keeps a client that has
        // already hung up from killing the test process with SIGPIPE.
        auto say = [&](const std::string& line) {
            const std::string out = line + "\r\n";
            (void)::send(c, out.data(), out.size(), MSG_NOSIGNAL);
        };
        say("220 tiny relay");
        // TCP keeps no message borders: one recv may bring half a line or several lines, so unread
        // bytes stay here until a line or the whole mail is complete.
        std::string buffer;
        bool inData = false;
        char chunk[4096];
        for (;;) {
            const auto n = ::recv(c, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
            {
                std::lock_guard lock(mutex_);
                // Recorded raw, before any parsing, so a test sees the exact bytes sent, doubled
                // dots included.
                transcript_.append(chunk, static_cast<std::size_t>(n));
            }
            for (;;) {
                if (inData) {
                    // A line holding only a dot ends the mail. A doubled dot does not match, so
                    // such a body line passes as content.
                    const auto end = buffer.find("\r\n.\r\n");
                    if (end == std::string::npos) break;
                    buffer.erase(0, end + 5);
                    inData = false;
                    say("250 queued");
                    // The bytes after the mail may already hold the next command, so the buffer is
                    // looked at again before more is received.
                    continue;
                }
                const auto eol = buffer.find("\r\n");
                if (eol == std::string::npos) break;
                const std::string line = buffer.substr(0, eol);
                buffer.erase(0, eol + 2);
                // The single-line answer names no extensions, so the client is offered neither
                // STARTTLS nor a login.
                if (line.starts_with("EHLO") || line.starts_with("HELO"))
                    say("250 tiny");
                else if (line.starts_with("DATA")) {
                    say("354 go on");
                    inData = true;
                } else if (line.starts_with("QUIT")) {
                    say("221 bye");
                    ::close(c);
                    return;
                } else
                    say("250 ok");
            }
        }
        ::close(c);
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string transcript_;
};

TEST(MailDeliveryTest, SmtpRelayGetsTheWholeMessageAndTheMailLeavesTheQueue) {
    TinySmtpRelay relay;
    server::MailSettings settings;
    settings.smtpUrl = "smtp://127.0.0.1:" + std::to_string(relay.port());
    settings.timeoutSeconds = 20;
    // Declared before the delivery, so the lock, the condition and the list outlive every callback
    // that uses them.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::int64_t> delivered;
    // A logger built without sinks drops what it is given, which keeps the test's output quiet.
    auto log = std::make_shared<spdlog::logger>("mail-test");
    {
        server::MailDelivery delivery(settings, log, [&](std::int64_t id) {
            std::lock_guard lock(m);
            delivered.push_back(id);
            cv.notify_all();
        });
        // The second line of the body is a lone dot, the one text that would end the mail early if
        // sent unchanged.
        delivery.Enqueue({server::MailRecord{7, "dan@example.org", "Tumbora account recovery",
                                             "Recovery code: ABCDEFGHJKLM\n.\nbye\n", 1000}});
        // Declared after the delivery, so it is released first at the end of the scope, and a
        // callback made while the delivery shuts down can still take the mutex.
        std::unique_lock lock(m);
        // A fail-safe only: the wait ends when the mail is delivered.
        ASSERT_TRUE(
            cv.wait_for(lock, std::chrono::seconds(60), [&] { return !delivered.empty(); }));
    }
    EXPECT_EQ(delivered, std::vector<std::int64_t>{7});
    const std::string t = relay.transcript();
    // The settings name no sender, so this is the default one.
    EXPECT_NE(t.find("MAIL FROM:<no-reply@tumbora.invalid>"), std::string::npos) << t;
    EXPECT_NE(t.find("RCPT TO:<dan@example.org>"), std::string::npos) << t;
    EXPECT_NE(t.find("Subject: Tumbora account recovery\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("Recovery code: ABCDEFGHJKLM\r\n"), std::string::npos) << t;
    // The body's ".\nbye" must go out as "..\r\nbye". With a single dot the relay would end the
    // mail there and take "bye" for a command.
    EXPECT_NE(t.find("\r\n..\r\nbye"), std::string::npos) << "a lone dot must be stuffed: " << t;
}

TEST(MailDeliveryTest, MessagesAreWellFormedAndHeadersCannotBeInjected) {
    // The address carries a line break followed by header text, the subject a line break and the
    // body bare line feeds; the time is 0, which gives the fixed date checked below.
    const auto text = server::FormatMessage(
        {3, "eve@example.org\r\nBcc: all@example.org", "Hi\nthere", "line one\nline two", 0},
        "Tumbora <no-reply@tumbora.invalid>");
    EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos) << text;
    // The line break in the subject becomes one space, so "Hi\nthere" stays a single header line.
    EXPECT_NE(text.find("Subject: Hi there\r\n"), std::string::npos);
    EXPECT_NE(text.find("Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n"), std::string::npos);
    // An empty line parts headers from body, each bare line feed becomes a full line break, and
    // the last line gets one although the input had none.
    EXPECT_TRUE(text.ends_with("\r\n\r\nline one\r\nline two\r\n")) << text;
}

// Keeps the lines logged, for a test to read while another thread logs.
class LinesSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // The base sink holds its own mutex around sink_it_; this separate one guards just the list,
    // so a reader never needs the base's lock.
    std::vector<std::string> Lines() {
        std::lock_guard lock(lines_mutex_);
        return lines_;
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::lock_guard lock(lines_mutex_);
        // The payload is a view into the logger's buffer, valid only during this call, so its text
        // is copied. It is the bare message, without time or level.
        lines_.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

  private:
    std::mutex lines_mutex_;
    std::vector<std::string> lines_;
};

TEST(MailDeliveryTest, APasswordIsNeverSentToARelayWithoutTlsNorLogged) {
    TinySmtpRelay relay;  // offers no STARTTLS
    server::MailSettings settings;
    settings.smtpUrl = "smtp://127.0.0.1:" + std::to_string(relay.port());
    settings.smtpUser = "mailer";
    settings.smtpPassword = "relay password 123";
    settings.firstRetryMs = 60000;  // no second try before the end of the test
    settings.timeoutSeconds = 5;
    auto sink = std::make_shared<LinesSink>();
    auto log = std::make_shared<spdlog::logger>("mail-test", sink);
    int delivered = 0;
    {
        server::MailDelivery delivery(settings, log, [&](std::int64_t) { ++delivered; });
        delivery.Enqueue({server::MailRecord{1, "dan@example.org", "s", "body", 0}});
        // The callback reports only deliveries, so a failed attempt can be seen only in the log.
        // The loop below allows about 30 seconds, well over the 5-second time-out set above.
        auto failed = [&] {
            for (const auto& line : sink->Lines())
                if (line.find("could not leave") != std::string::npos) return true;
            return false;
        };
        // Waits for the event (the failure logged), with a fail-safe bound.
        for (int i = 0; i < 3000 && !failed(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(failed());
    }
    EXPECT_EQ(delivered, 0);
    // The attempt has to stop before the envelope: the mail must not go out without the login
    // either.
    EXPECT_EQ(relay.transcript().find("MAIL FROM"), std::string::npos) << relay.transcript();
    for (const auto& line : sink->Lines()) {
        // Searching for the first part of the password also catches a line that holds only a piece
        // of it.
        EXPECT_EQ(line.find("relay password"), std::string::npos) << line;
        EXPECT_EQ(line.find("mailer"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace tumbora::network_test
