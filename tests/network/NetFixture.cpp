#include "NetFixture.hpp"

#include <unistd.h>

#include <algorithm>
#include <future>
#include <random>

#include "platform/transport/RequestTarget.hpp"

namespace tumbora::network_test {

bool WaitFor(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TempDir::TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("tumbora-net-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
    // A server's data folder is the owner's alone, or the server refuses it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {
std::vector<std::string> ServerArgs(const std::filesystem::path& dataDir,
                                    std::vector<std::string> extra) {
    std::vector<std::string> args = {"--data-dir",   dataDir.string(),
                                     "--http-port",  "0",
                                     "--room-port",  "0",
                                     "--chat-port",  "0",
                                     "--video-port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}
}  // namespace

ServerProcess::ServerProcess(const std::filesystem::path& dataDir,
                             std::vector<std::string> extraArgs)
    : tools::ServerProcess(TUMBORA_SERVER, ServerArgs(dataDir, std::move(extraArgs))) {}

transport::Response Call(transport::RequestChannel& channel, std::string method, std::string path,
                         std::string body) {
    auto done = std::make_shared<std::promise<transport::Response>>();
    auto future = done->get_future();
    channel.Send({std::move(method), std::move(path), std::move(body), {}},
                 [done](transport::Response r) { done->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return {0, {}, "no answer in 10 s"};
    return future.get();
}

Credentials SignUp(transport::RequestChannel& backend, const std::string& customId) {
    Credentials c;
    const auto login = Call(backend, "POST", "/Client/LoginWithCustomID",
                            nlohmann::json{{"CustomId", customId}, {"CreateAccount", true}}.dump());
    EXPECT_EQ(login.status, 200) << login.body << login.error;
    if (login.status != 200) return c;
    const auto data = nlohmann::json::parse(login.body).at("data");
    c.playerId = data.at("PlayerId").get<std::string>();
    c.ticket = data.at("SessionTicket").get<std::string>();
    const auto token =
        Call(backend, "POST", "/Client/GetRealtimeToken?auth=" + transport::PercentEncode(c.ticket),
             R"({"ApplicationId":""})");
    EXPECT_EQ(token.status, 200) << token.body << token.error;
    if (token.status == 200)
        c.token = nlohmann::json::parse(token.body).at("data").at("Token").get<std::string>();
    return c;
}

bool Journal::Has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
void Journal::Add(std::string line) {
    lines.push_back(std::move(line));
}

namespace {
engine::ApplicationOptions PhoneOptions(const std::string& name) {
    engine::ApplicationOptions o;
    o.name = name;
    return o;
}
}  // namespace

NetPhone::NetPhone(const std::string& name, const protocol::ServerAddresses& server)
    : app(PhoneOptions(name)) {
    clients::RoomClientConfig config;
    config.disconnectTimeout = 3;
    net = client::DeviceNetwork::Connect(app, server, config);
    rooms().AddCallbackTarget(&journal);
    rooms().AddEventListener([this](const services::EventData& e) { events.push_back(e); });
}

NetPhone::~NetPhone() {
    rooms().RemoveCallbackTarget(&journal);
}

void NetPhone::Step() {
    net->Pump();
    app.Frame();
    net->Pump();
}

bool NetPhone::SignIn(const std::string& customId) {
    credentials = SignUp(*net->backend(), customId);
    if (credentials.token.empty()) return false;
    auto& r = rooms();
    r.AuthValues().AuthType = services::CustomAuthenticationType::Custom;
    r.AuthValues().UserId = credentials.playerId;
    r.AuthValues().Token = credentials.token;
    r.ServerSettings().AppVersion = "1";
    r.SetNickName(credentials.playerId);
    r.SetGameVersion("1.0");
    // Again after a drop, too: the connection this sign-in makes.
    const auto connected = [&] {
        return std::count(journal.lines.begin(), journal.lines.end(), "ConnectedToMaster");
    };
    const auto before = connected();
    if (!r.ConnectUsingSettings()) return false;
    if (!RunUntil(
            {this}, [&] { return connected() > before; }, 10))
        return false;
    r.JoinLobby();
    return RunUntil(
        {this}, [&] { return r.InLobby(); }, 10);
}

bool RunUntil(std::vector<NetPhone*> phones, const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        for (auto* p : phones)
            p->Step();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace tumbora::network_test
