#pragma once
// The server's settings: built-in defaults, then a TOML file, then command-line flags, each
// overriding the one before. Secrets are settings like any other but are never logged or shown.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tumbora::server {

class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The ports a server takes when it is told none: its services side by side above the HTTP port.
// Devices and tools never assume this layout; they read the ports from the server's /health.
struct DefaultPorts {
    static constexpr std::uint16_t kHttp = 7350;
    static constexpr std::uint16_t kFirstRoom = kHttp + 1;
    static constexpr std::uint16_t kChat = kHttp + 10;
    static constexpr std::uint16_t kVideo = kHttp + 20;
};

struct ServerConfig {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t httpPort = DefaultPorts::kHttp;  // back-end, realtime database, /health, /metrics
    std::uint16_t roomPort = DefaultPorts::kFirstRoom;  // first of roomHosts consecutive UDP ports
    int roomHosts = 3;                                  // each takes at most usersPerRoomHost links
    std::uint16_t chatPort = DefaultPorts::kChat;       // UDP
    std::uint16_t videoPort = DefaultPorts::kVideo;     // UDP, video signalling
    std::filesystem::path dataDir = "tumbora-data";
    // A SQLite file (empty: <dataDir>/tumbora.sqlite3) or a "postgresql://" connection string,
    // which is a secret: logs name its host and database only.
    std::string store;
    std::string logLevel = "info";
    // The Redis the nodes of a cluster share ("redis://host:port/db" or "unix:///path"); empty:
    // one process serves everything, as alone. Its password is a secret: logs show it as ***;
    // it may instead come from TUMBORA_REDIS_PASSWORD, out of the process list.
    std::string cluster;
    std::string clusterPassword;  // from TUMBORA_REDIS_PASSWORD when the address names none
    // This node's name in the cluster; empty: made from the host name and the HTTP port.
    std::string nodeId;
    // Where clients reach this node's ports, as other nodes send them here; empty: the bind
    // address (loopback for a node bound to every interface).
    std::string publicHost;
    // After SIGTERM a node of a cluster takes no new rooms and lets its games run this long
    // at most before it stops; alone, a server stops at once.
    int drainSeconds = 600;
    // Start with a new, empty store although a token secret is kept already (or a new secret
    // beside a store that holds accounts): the operator says the old store is meant to be gone.
    bool newStore = false;

    // Signs session tickets and room/chat tokens. Empty: read from tokenSecretFile, or made
    // once and kept there (mode 0600). Never logged.
    std::string tokenSecret;
    std::filesystem::path tokenSecretFile;  // empty: <dataDir>/token-secret
    std::int64_t realtimeTokenLifetimeMs = 24LL * 3600 * 1000;

    // The SMTP relay recovery mails go out through ("smtp://host:587", "smtps://host"); empty:
    // each mail is written as an .eml file into <dataDir>/outbox. The user and password come
    // from [secrets] or TUMBORA_SMTP_USER / TUMBORA_SMTP_PASSWORD; never logged.
    std::string smtpUrl;
    std::string smtpUser, smtpPassword;
    std::string mailFrom;  // the sender's mailbox; empty: the built-in one

    std::string titleId;                           // when set, logins must name it
    std::vector<std::string> roomApplicationIds;   // accepted by rooms; empty: any
    std::vector<std::string> chatApplicationIds;   // accepted by chat; empty: any
    std::vector<std::string> videoApplicationIds;  // accepted by video signalling; empty: any
    // House adverts: the ad unit ids served ("ca-app-pub-" + 16 digits + "/" + 10 digits);
    // the creatives are <dataDir>/ads/*.json, or the service's own set when there are none.
    std::vector<std::string> adInterstitialUnits{"ca-app-pub-4815162342108153/7306152940",
                                                 "ca-app-pub-4815162342108153/5120931847"};
    std::vector<std::string> adRewardedUnits{"ca-app-pub-4815162342108153/8462019375"};
    double adRewardedSeconds = 5;

    // limits
    std::size_t maxRoomSessions = 12000;
    std::size_t maxRooms = 5000;
    std::size_t maxEventBytes = 4096;
    double eventsPerSecond = 60;  // per session
    std::int64_t sessionTimeoutMs = 10000;
    std::size_t usersPerRoomHost = 4000;
    // Shortest time between two passes of a room port's network thread: a busy port gathers
    // this long's worth of messages per pass, so a link's messages share datagrams and many
    // datagrams share a system call (adding at most this much delay each way). 0: a pass as
    // soon as anything arrives.
    int roomPassIntervalUs = 500;
    // Room links under attack: what one link may owe in unacknowledged output before it is
    // dropped; links not yet authenticated per address and in all (per room port, 0: no cap),
    // and the incoming data each may hold; handshake datagrams answered a second per room port,
    // in all and from one address.
    std::size_t linkMaxQueuedBytes = 2 << 20;
    std::size_t untrustedLinksPerAddress = 16;
    std::size_t untrustedLinks = 1000;
    std::size_t untrustedWaitingBytes = 16 << 10;
    double handshakesPerSecond = 4000;
    double handshakesPerAddressPerSecond = 20;
    std::size_t maxChatUsers = 12000;
    std::size_t httpMaxBodyBytes = 64 * 1024;
    int httpThreads = 8;
    // HTTP under slow clients: the time a whole request may take, connections served at once
    // from one address, and workers kept for requests that come whole at once.
    int httpRequestDeadlineMs = 10000;
    int httpConnectionsPerAddress = 16;
    int httpReservedThreads = 1;
    // Both set: the HTTP port serves HTTPS with this PEM certificate (chain) and key.
    std::filesystem::path tlsCertFile, tlsKeyFile;
    // The workers that run back-end and database calls (password hashes, store reads and
    // writes) off the relay loop, and the calls that may wait for one; past that a call is
    // answered 503 "busy" at once. Each call holds an HTTP worker while it waits, so the queue
    // is kept short: with the workers busy, the other HTTP workers stay free for /health,
    // /metrics and the calls that need no hash.
    int workerThreads = 4;
    std::size_t workerQueue = 2;
    double requestsPerAddress = 100;  // back-end calls per second from one address
    // Password, social and recovery calls a second from one address (a burst of ten times as
    // many); 0: no limit, for a load run's logins from one address.
    double credentialTriesPerAddress = 2;
    double requestBurstPerAddress = 400;
    // Rooms looked up, joined or created by name a second from one address (a burst of ten
    // times as many); 0: no limit per address, for a load run's many users on one address.
    double roomNameTriesPerAddress = 4;

    // The resolved places of the store and the secret file.
    std::string StoreLocation() const;
    std::filesystem::path SecretFile() const;
};

// Reads a TOML file over `config`; throws ConfigError naming the file, the key and the fault.
void LoadServerConfigFile(const std::filesystem::path& file, ServerConfig& config);

// Parses the command line (config file first, flags over it). Returns the exit code when the
// program should stop here (--help: 0, bad flags or config: 2, with the message printed).
std::optional<int> ParseServerCommandLine(int argc, const char* const* argv, ServerConfig& config);

// Checks values that cannot work together; throws ConfigError.
void ValidateServerConfig(const ServerConfig& config);

// Refuses a start that would silently begin anew: a SQLite store that is missing or emptied
// beside a token secret kept from an earlier run, or a missing secret file beside an existing
// store. Throws ConfigError saying which and how to go on (config.newStore lets it start).
void CheckStoreBesideSecret(const ServerConfig& config);

// The token secret: the configured one, or the one kept in the secret file, made there once
// with owner-only permissions when missing. Throws ConfigError when it cannot be had.
std::string ResolveTokenSecret(const ServerConfig& config);

// The secret key of the server's UDP links (32 raw bytes), kept as hex in <dataDir>/link-key,
// made there once owner-only like the token secret. Its public half is in /health, where
// clients learn it. Throws ConfigError when it cannot be had.
std::string ResolveLinkKey(const ServerConfig& config);

}  // namespace tumbora::server
