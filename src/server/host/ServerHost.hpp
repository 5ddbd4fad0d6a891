#pragma once
// Every service core of the server on the network: rooms, chat and video signalling on our UDP
// links, the back-end and the realtime database on HTTP, with /health and /metrics. The realtime
// cores run on one loop thread of their own; the network threads only move bytes to and from
// it. The back-end and database calls (password hashes, store reads) run on a pool of workers,
// so that loop never waits on them. The same
// host runs in tumbora-server and, on free loopback ports, inside the client (embedded mode).
#include <spdlog/logger.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/protocol/ServerHealth.hpp"
#include "platform/transport/HttpServer.hpp"
#include "platform/transport/UdpHost.hpp"
#include "server/auth/SignedTokens.hpp"
#include "server/host/ServerConfig.hpp"
#include "server/host/WorkerPool.hpp"
#include "server/room/RoomModel.hpp"

namespace tumbora::server {

using ServerAddresses = protocol::ServerAddresses;

// Counters the host keeps for /metrics; read from any thread.
struct ServerCounters {
    std::atomic<std::uint64_t> roomSessions{0}, rooms{0}, chatUsers{0};
    std::atomic<std::uint64_t> roomMessagesIn{0}, roomMessagesOut{0}, chatMessagesIn{0};
    std::atomic<std::uint64_t> linksOpened{0}, linksLost{0};
    std::atomic<double> roomEventsPerSecond{0};
};

// A monotonic clock in milliseconds: the time durations go by.
std::int64_t SteadyTimeMs();

// Resident memory of this process in bytes (0 when it cannot be read).
std::uint64_t ProcessResidentBytes();
// Processor time this process has used, user and system, in seconds.
double ProcessCpuSeconds();

class ServerHost {
  public:
    // `log` is where the host and the cores log; when null, the server's logger (stderr, at
    // config.logLevel, repeats held down: LogLimiter.hpp).
    // `now` is the wall clock, for what is dated (tickets and tokens, their expiry); `elapsed`
    // a monotonic one, for every duration (session time-outs, rate limits, uptime). The
    // system's unless a test hands in its own.
    explicit ServerHost(ServerConfig config, std::shared_ptr<spdlog::logger> log = nullptr,
                        NowFn now = SystemTimeMs, NowFn elapsed = SteadyTimeMs);
    // Stops first when still running.
    ~ServerHost();
    ServerHost(const ServerHost&) = delete;
    ServerHost& operator=(const ServerHost&) = delete;

    // Opens the store, binds every port and starts serving. Throws ConfigError, StoreFailure
    // or std::runtime_error (a port that cannot be bound) and leaves nothing running then.
    void Start();
    // Stops taking connections and requests, answers what is in flight, says goodbye to the
    // links, and closes the store once every acknowledged write is on disk.
    void Stop();

    // Where it serves: the ports it bound (those asked for 0 are the free ones it took), and
    // the same at its host.
    protocol::ServerPorts Ports() const;
    ServerAddresses Addresses() const;
    const ServerConfig& config() const { return config_; }
    const ServerCounters& counters() const { return counters_; }
    const std::shared_ptr<spdlog::logger>& log() const { return log_; }
    std::string MetricsText() const;
    std::string HealthJson() const;

    // Runs `work` on the cores' loop thread (the only thread that touches the cores).
    void Post(std::function<void()> work);

  private:
    struct Cores;
    // The steps of Start, in order.
    std::unique_ptr<Cores> OpenCores(const std::string& secret);
    void MakeRoomCore(Cores& cores);
    void MakeChatAndVideoCores(Cores& cores);
    void OpenUdpPorts();
    void OpenHttp(Cores& cores);
    void JoinCluster(Cores& cores);
    void StartLoop();
    void StopLoop();
    void AbandonStart();
    void LogServing() const;
    // The room core's byte sink: one shared copy per room port, and a session's close.
    void SendRoomBytes(std::span<const SessionId> to, std::string_view bytes);
    void CloseRoomSession(SessionId id);

    std::string NamedHost() const;
    std::string LinkKeyHex() const;  // the links' public key, as /health shows it
    void RunLoop();
    void Pass();
    void ServeRooms(std::int64_t nowMs);
    void ServeChat(std::int64_t nowMs);
    void ServeVideo();
    void FlushSends();
    void Notify();

    ServerConfig config_;
    std::shared_ptr<spdlog::logger> log_;
    NowFn now_;
    NowFn elapsed_;
    ServerCounters counters_;
    std::unique_ptr<Cores> cores_;
    std::vector<std::unique_ptr<transport::UdpHost>> roomHosts_;
    std::unique_ptr<transport::UdpHost> chatHost_;
    std::unique_ptr<transport::UdpHost> videoHost_;
    std::unique_ptr<transport::HttpServer> http_;
    std::unique_ptr<WorkerPool> workers_;
    std::string linkSecretKey_;  // the UDP links' long-term key (ResolveLinkKey)  // back-end and
                                 // database calls, off the loop
    std::vector<std::vector<transport::UdpHost::SharedMessage>> roomSends_;  // per room port
    std::vector<std::pair<transport::UdpHost::LinkId, std::string>> chatSends_;
    std::vector<std::pair<transport::UdpHost::LinkId, std::string>> videoSends_;
    std::vector<std::pair<transport::UdpHost::LinkId, std::string>> videoMediaSends_;  // unreliable
    std::vector<transport::UdpHost::Event> events_;
    std::unordered_set<SessionId> untrustedRooms_;  // room links opened, not yet authenticated

    std::mutex loopMutex_;
    std::condition_variable loopWake_;
    std::vector<std::function<void()>> tasks_;
    bool wake_ = false;
    bool stopLoop_ = false;
    std::thread loop_;
    std::atomic<bool> running_{false};  // read by the health page
    std::int64_t startedMs_ = 0;
    std::int64_t rateWindowStartMs_ = 0;
    std::uint64_t rateWindowStartCount_ = 0;
    std::int64_t nextSummaryMs_ = 0;
};

}  // namespace tumbora::server
