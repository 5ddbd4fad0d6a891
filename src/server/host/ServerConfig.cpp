#include "server/host/ServerConfig.hpp"

#include <cstdlib>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/protocol/AdsJson.hpp"
#include "server/auth/SignedTokens.hpp"
#include "server/cluster/Redis.hpp"
#include "server/store/OwnerOnly.hpp"
#include "server/store/Postgres.hpp"

namespace tumbora::server {

std::string ServerConfig::StoreLocation() const {
    return store.empty() ? (dataDir / "tumbora.sqlite3").string() : store;
}

std::filesystem::path ServerConfig::SecretFile() const {
    return tokenSecretFile.empty() ? dataDir / "token-secret" : tokenSecretFile;
}

namespace {

template <class T>
void Read(const toml::table& t, std::string_view key, T& out, const std::string& where) {
    const toml::node* node = t.get(key);
    if (!node) return;
    auto fail = [&](const char* want) {
        throw ConfigError(where + ": '" + std::string(key) + "' must be " + want);
    };
    if constexpr (std::is_same_v<T, std::string>) {
        if (auto v = node->value<std::string>())
            out = *v;
        else
            fail("a string");
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        if (auto v = node->value<std::string>())
            out = *v;
        else
            fail("a string");
    } else if constexpr (std::is_same_v<T, bool>) {
        if (auto v = node->value<bool>())
            out = *v;
        else
            fail("true or false");
    } else if constexpr (std::is_floating_point_v<T>) {
        if (auto v = node->value<double>(); v && *v >= 0)
            out = static_cast<T>(*v);
        else
            fail("a number of 0 or more");
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        const toml::array* a = node->as_array();
        if (!a) fail("a list of strings");
        out.clear();
        for (const auto& item : *a) {
            if (auto v = item.value<std::string>())
                out.push_back(*v);
            else
                fail("a list of strings");
        }
    } else {
        auto v = node->value<std::int64_t>();
        if (!v || *v < 0 || static_cast<std::uint64_t>(*v) > std::numeric_limits<T>::max())
            fail("a whole number in range");
        out = static_cast<T>(*v);
    }
}

const toml::table& Section(const toml::table& root, std::string_view name,
                           const std::string& where) {
    static const toml::table empty;
    const toml::node* node = root.get(name);
    if (!node) return empty;
    if (!node->as_table())
        throw ConfigError(where + ": '" + std::string(name) + "' must be a table");
    return *node->as_table();
}

}  // namespace

void LoadServerConfigFile(const std::filesystem::path& file, ServerConfig& c) {
    const std::string where = file.string();
    toml::table root;
    try {
        root = toml::parse_file(where);
    } catch (const toml::parse_error& e) {
        std::ostringstream msg;
        msg << where << ":" << e.source().begin.line << ": " << e.description();
        throw ConfigError(msg.str());
    }
    Read(root, "bind_address", c.bindAddress, where);
    Read(root, "data_dir", c.dataDir, where);
    Read(root, "store", c.store, where);
    Read(root, "log_level", c.logLevel, where);
    const auto& cluster = Section(root, "cluster", where);
    Read(cluster, "redis", c.cluster, where);
    Read(cluster, "node_id", c.nodeId, where);
    Read(cluster, "public_host", c.publicHost, where);
    Read(cluster, "drain_seconds", c.drainSeconds, where);
    const auto& ports = Section(root, "ports", where);
    Read(ports, "http", c.httpPort, where);
    Read(ports, "rooms", c.roomPort, where);
    Read(ports, "room_hosts", c.roomHosts, where);
    Read(ports, "chat", c.chatPort, where);
    Read(ports, "video", c.videoPort, where);
    const auto& secrets = Section(root, "secrets", where);
    Read(secrets, "token_secret", c.tokenSecret, where);
    Read(secrets, "token_secret_file", c.tokenSecretFile, where);
    Read(secrets, "realtime_token_lifetime_ms", c.realtimeTokenLifetimeMs, where);
    Read(secrets, "smtp_user", c.smtpUser, where);
    Read(secrets, "smtp_password", c.smtpPassword, where);
    const auto& mail = Section(root, "mail", where);
    Read(mail, "smtp", c.smtpUrl, where);
    Read(mail, "from", c.mailFrom, where);
    const auto& services = Section(root, "services", where);
    Read(services, "title_id", c.titleId, where);
    Read(services, "room_application_ids", c.roomApplicationIds, where);
    Read(services, "chat_application_ids", c.chatApplicationIds, where);
    Read(services, "video_application_ids", c.videoApplicationIds, where);
    Read(services, "ad_interstitial_units", c.adInterstitialUnits, where);
    Read(services, "ad_rewarded_units", c.adRewardedUnits, where);
    Read(services, "ad_rewarded_seconds", c.adRewardedSeconds, where);
    const auto& limits = Section(root, "limits", where);
    Read(limits, "max_room_sessions", c.maxRoomSessions, where);
    Read(limits, "max_rooms", c.maxRooms, where);
    Read(limits, "max_event_bytes", c.maxEventBytes, where);
    Read(limits, "events_per_second", c.eventsPerSecond, where);
    Read(limits, "session_timeout_ms", c.sessionTimeoutMs, where);
    Read(limits, "users_per_room_host", c.usersPerRoomHost, where);
    Read(limits, "room_pass_interval_us", c.roomPassIntervalUs, where);
    Read(limits, "link_max_queued_bytes", c.linkMaxQueuedBytes, where);
    Read(limits, "untrusted_links_per_address", c.untrustedLinksPerAddress, where);
    Read(limits, "untrusted_links", c.untrustedLinks, where);
    Read(limits, "untrusted_waiting_bytes", c.untrustedWaitingBytes, where);
    Read(limits, "handshakes_per_second", c.handshakesPerSecond, where);
    Read(limits, "handshakes_per_address_per_second", c.handshakesPerAddressPerSecond, where);
    Read(limits, "max_chat_users", c.maxChatUsers, where);
    Read(limits, "http_max_body_bytes", c.httpMaxBodyBytes, where);
    Read(limits, "http_threads", c.httpThreads, where);
    Read(limits, "http_request_deadline_ms", c.httpRequestDeadlineMs, where);
    Read(limits, "http_connections_per_address", c.httpConnectionsPerAddress, where);
    Read(limits, "http_reserved_threads", c.httpReservedThreads, where);
    const auto& tls = Section(root, "tls", where);
    Read(tls, "cert_file", c.tlsCertFile, where);
    Read(tls, "key_file", c.tlsKeyFile, where);
    Read(limits, "requests_per_address", c.requestsPerAddress, where);
    Read(limits, "worker_threads", c.workerThreads, where);
    Read(limits, "worker_queue", c.workerQueue, where);
    Read(limits, "credential_tries_per_address", c.credentialTriesPerAddress, where);
    Read(limits, "request_burst_per_address", c.requestBurstPerAddress, where);
    Read(limits, "room_name_tries_per_address", c.roomNameTriesPerAddress, where);
}

void ValidateServerConfig(const ServerConfig& c) {
    for (const auto* units : {&c.adInterstitialUnits, &c.adRewardedUnits})
        for (const auto& unit : *units)
            if (!protocol::IsAdUnitId(unit))
                throw ConfigError("ad unit '" + unit +
                                  "' is not of the form ca-app-pub-<16 digits>/<10 digits>");
    if (c.adRewardedSeconds < 1 || c.adRewardedSeconds > 60)
        throw ConfigError("ad_rewarded_seconds must be between 1 and 60");
    if (c.roomHosts < 1 || c.roomHosts > 64)
        throw ConfigError("room_hosts must be between 1 and 64");
    if (c.usersPerRoomHost < 1 || c.usersPerRoomHost > 65536)
        throw ConfigError("users_per_room_host must be between 1 and 65536");
    if (c.roomPassIntervalUs < 0 || c.roomPassIntervalUs > 20000)
        throw ConfigError("room_pass_interval_us must be between 0 and 20000");
    if (c.roomPort != 0 && static_cast<int>(c.roomPort) + c.roomHosts - 1 > 65535)
        throw ConfigError("the room ports run past 65535");
    if (c.store.find("://") != std::string::npos && !postgres::IsConnectionString(c.store))
        throw ConfigError("store must be a SQLite file path or a postgresql:// connection string");
    if (!c.cluster.empty()) {
        try {
            cluster::RedisAddress::Parse(c.cluster);
        } catch (const std::invalid_argument& e) {
            throw ConfigError(std::string("cluster: ") + e.what());
        }
    }
    if (c.nodeId.size() > 64 ||
        c.nodeId.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                   "-_.") != std::string::npos)
        throw ConfigError("node_id takes up to 64 letters, digits, '-', '_' and '.'");
    if (c.drainSeconds < 0 || c.drainSeconds > 86400)
        throw ConfigError("drain_seconds must be between 0 and 86400");
    if (c.httpThreads < 1 || c.httpThreads > 256)
        throw ConfigError("http_threads must be between 1 and 256");
    if (c.workerThreads < 1 || c.workerThreads > 256)
        throw ConfigError("worker_threads must be between 1 and 256");
    if (c.workerQueue < 1) throw ConfigError("worker_queue must be at least 1");
    if (c.credentialTriesPerAddress < 0)
        throw ConfigError("credential_tries_per_address must not be negative");
    if (c.httpRequestDeadlineMs < 100)
        throw ConfigError("http_request_deadline_ms must be at least 100");
    if (c.httpConnectionsPerAddress < 0)
        throw ConfigError("http_connections_per_address must not be negative");
    if (c.httpReservedThreads < 0 || c.httpReservedThreads >= c.httpThreads)
        throw ConfigError("http_reserved_threads must be at least 0 and fewer than http_threads");
    if (c.tlsCertFile.empty() != c.tlsKeyFile.empty())
        throw ConfigError("tls needs both cert_file and key_file");
    if (c.sessionTimeoutMs < 100) throw ConfigError("session_timeout_ms must be at least 100");
    if (c.linkMaxQueuedBytes < (64u << 10))
        throw ConfigError("link_max_queued_bytes must be at least 65536");
    if (c.untrustedWaitingBytes < 4096)
        throw ConfigError("untrusted_waiting_bytes must be at least 4096");
    if (c.handshakesPerSecond < 0 || c.handshakesPerAddressPerSecond < 0)
        throw ConfigError(
            "handshakes_per_second and handshakes_per_address_per_second must not be negative");
    if (c.maxEventBytes < 1) throw ConfigError("max_event_bytes must be at least 1");
    if (!c.smtpUrl.empty() && c.smtpUrl.rfind("smtp://", 0) != 0 &&
        c.smtpUrl.rfind("smtps://", 0) != 0)
        throw ConfigError("the SMTP relay must be an smtp:// or smtps:// address");
    if (!c.tokenSecret.empty() && c.tokenSecret.size() < kMinSecretBytes)
        throw ConfigError("token_secret must be at least " + std::to_string(kMinSecretBytes) +
                          " bytes");
    static const std::vector<std::string> levels = {"trace", "debug",    "info", "warn",
                                                    "error", "critical", "off"};
    if (std::find(levels.begin(), levels.end(), c.logLevel) == levels.end())
        throw ConfigError(
            "log_level must be one of trace, debug, info, warn, error, critical, off");
}

std::optional<int> ParseServerCommandLine(int argc, const char* const* argv, ServerConfig& c) {
    CLI::App app{
        "tumbora-server: the rooms, chat, video signalling (UDP), back-end and realtime database "
        "(HTTP/JSON) of Tumbora"};
    std::string configFile;
    app.add_option("--config", configFile, "TOML settings file; flags override it")
        ->check(CLI::ExistingFile);
    // Flags are parsed twice: first only for --config, then over what the file set.
    ServerConfig flags;
    auto* bind = app.add_option("--bind", flags.bindAddress,
                                "address every service listens on (default 127.0.0.1)");
    auto* http = app.add_option("--http-port", flags.httpPort, "HTTP port (0: any free)");
    auto* rooms = app.add_option("--room-port", flags.roomPort,
                                 "first UDP port of the room service (0: any free)");
    auto* hosts = app.add_option("--room-hosts", flags.roomHosts,
                                 "UDP ports for rooms, each up to --users-per-room-host users");
    auto* chat =
        app.add_option("--chat-port", flags.chatPort, "UDP port of the chat service (0: any free)");
    auto* video = app.add_option("--video-port", flags.videoPort,
                                 "UDP port of video signalling (0: any free)");
    auto* data = app.add_option("--data-dir", flags.dataDir,
                                "folder of the SQLite store and the token secret");
    auto* store = app.add_option(
        "--store", flags.store,
        "SQLite file (default <data-dir>/tumbora.sqlite3), or PostgreSQL: "
        "postgresql://user:password@host:port/database (logs show host and database only; "
        "the password may instead come from PGPASSWORD or ~/.pgpass, out of the process list)");
    auto* clusterUrl = app.add_option(
        "--cluster", flags.cluster,
        "run as one node of a cluster sharing this Redis (redis://host:port/db or "
        "unix:///path/redis.sock), with a postgresql:// --store shared by every node; the "
        "password may instead come from TUMBORA_REDIS_PASSWORD");
    auto* nodeId = app.add_option("--node-id", flags.nodeId,
                                  "this node's name in the cluster (default: host name and HTTP "
                                  "port)");
    auto* publicHost = app.add_option(
        "--public-host", flags.publicHost,
        "host name or address where clients reach this node's ports (default: the bind address)");
    auto* drain = app.add_option("--drain-seconds", flags.drainSeconds,
                                 "in a cluster, how long games may go on after SIGTERM before "
                                 "the node stops (default 600)");
    auto* secretFile = app.add_option(
        "--token-secret-file", flags.tokenSecretFile,
        "file holding the token secret (default <data-dir>/token-secret, made when missing)");
    auto* title =
        app.add_option("--title-id", flags.titleId, "back-end title id that logins must name");
    auto* smtp = app.add_option("--smtp", flags.smtpUrl,
                                "SMTP relay of outgoing mail, smtp://host:port or smtps://host "
                                "(user and password: [secrets] smtp_user/smtp_password or "
                                "TUMBORA_SMTP_USER/TUMBORA_SMTP_PASSWORD); none: .eml files in "
                                "<data-dir>/outbox");
    auto* level = app.add_option("--log-level", flags.logLevel, "trace, debug, info, warn, error");
    auto* sessions =
        app.add_option("--max-room-sessions", flags.maxRoomSessions, "room sessions at once");
    auto* perHost = app.add_option("--users-per-room-host", flags.usersPerRoomHost,
                                   "links a room port takes (at most 65536)");
    auto* passInterval = app.add_option(
        "--room-pass-interval-us", flags.roomPassIntervalUs,
        "shortest time between two passes of a room port's network thread (0 to 20000)");
    auto* timeout = app.add_option("--session-timeout-ms", flags.sessionTimeoutMs,
                                   "silence after which a session is dropped");
    auto* eventRate = app.add_option("--events-per-second", flags.eventsPerSecond,
                                     "room events a session may raise a second");
    auto* perAddress = app.add_option("--requests-per-address", flags.requestsPerAddress,
                                      "back-end calls a second from one address");
    auto* workers =
        app.add_option("--worker-threads", flags.workerThreads,
                       "threads for back-end and database calls, off the relay loop (default 4)");
    auto* workerQueue = app.add_option(
        "--worker-queue", flags.workerQueue,
        "back-end and database calls that may wait for a worker; more get 503 (default 2)");
    auto* credentialTries = app.add_option(
        "--credential-tries-per-address", flags.credentialTriesPerAddress,
        "password, social and recovery calls a second from one address (default 2; 0: no "
        "limit)");
    auto* nameTries =
        app.add_option("--room-name-tries-per-address", flags.roomNameTriesPerAddress,
                       "rooms looked up or joined by name a second from one address (0: no limit)");
    auto* queued = app.add_option(
        "--link-max-queued-bytes", flags.linkMaxQueuedBytes,
        "unacknowledged output one room link may owe before it is dropped (default 2 MiB)");
    auto* untrustedPerAddress = app.add_option(
        "--untrusted-links-per-address", flags.untrustedLinksPerAddress,
        "room links not yet authenticated from one address, per port (default 16; 0: no cap)");
    auto* untrusted =
        app.add_option("--untrusted-links", flags.untrustedLinks,
                       "room links not yet authenticated, per port (default 1000; 0: no cap)");
    auto* handshakes = app.add_option(
        "--handshakes-per-second", flags.handshakesPerSecond,
        "handshake datagrams a room port answers a second (default 4000; 0: no limit)");
    auto* deadline =
        app.add_option("--http-request-deadline-ms", flags.httpRequestDeadlineMs,
                       "time a whole HTTP request may take, first byte to last (default 10000)");
    auto* httpPerAddress =
        app.add_option("--http-connections-per-address", flags.httpConnectionsPerAddress,
                       "HTTP connections served at once from one address (default 16; 0: no cap)");
    auto* tlsCert = app.add_option("--tls-cert", flags.tlsCertFile,
                                   "PEM certificate (chain): the HTTP port serves HTTPS");
    auto* tlsKey = app.add_option("--tls-key", flags.tlsKeyFile, "PEM private key of --tls-cert");
    auto* handshakesPerAddress = app.add_option(
        "--handshakes-per-address-per-second", flags.handshakesPerAddressPerSecond,
        "handshake datagrams a room port answers one address a second (default 20; 0: no limit)");
    auto* newStore = app.add_flag(
        "--new-store", flags.newStore,
        "start with a new, empty store even though a token secret (or a store without its secret) "
        "is there from an earlier run");
    app.footer(
        "The token secret is never printed; put it in the file or in [secrets] of the config "
        "file.");
    try {
        app.parse(argc, argv);
        if (!configFile.empty()) LoadServerConfigFile(configFile, c);
        auto take = [](CLI::Option* o, auto& to, const auto& from) {
            if (o->count() > 0) to = from;
        };
        take(bind, c.bindAddress, flags.bindAddress);
        take(http, c.httpPort, flags.httpPort);
        take(rooms, c.roomPort, flags.roomPort);
        take(hosts, c.roomHosts, flags.roomHosts);
        take(chat, c.chatPort, flags.chatPort);
        take(video, c.videoPort, flags.videoPort);
        take(data, c.dataDir, flags.dataDir);
        take(store, c.store, flags.store);
        take(clusterUrl, c.cluster, flags.cluster);
        take(nodeId, c.nodeId, flags.nodeId);
        take(publicHost, c.publicHost, flags.publicHost);
        take(drain, c.drainSeconds, flags.drainSeconds);
        if (const char* pass = std::getenv("TUMBORA_REDIS_PASSWORD");
            pass && c.clusterPassword.empty())
            c.clusterPassword = pass;
        take(secretFile, c.tokenSecretFile, flags.tokenSecretFile);
        take(title, c.titleId, flags.titleId);
        take(smtp, c.smtpUrl, flags.smtpUrl);
        if (const char* user = std::getenv("TUMBORA_SMTP_USER"); user && c.smtpUser.empty())
            c.smtpUser = user;
        if (const char* pass = std::getenv("TUMBORA_SMTP_PASSWORD"); pass && c.smtpPassword.empty())
            c.smtpPassword = pass;
        take(level, c.logLevel, flags.logLevel);
        take(sessions, c.maxRoomSessions, flags.maxRoomSessions);
        take(perHost, c.usersPerRoomHost, flags.usersPerRoomHost);
        take(passInterval, c.roomPassIntervalUs, flags.roomPassIntervalUs);
        take(timeout, c.sessionTimeoutMs, flags.sessionTimeoutMs);
        take(eventRate, c.eventsPerSecond, flags.eventsPerSecond);
        take(perAddress, c.requestsPerAddress, flags.requestsPerAddress);
        take(nameTries, c.roomNameTriesPerAddress, flags.roomNameTriesPerAddress);
        take(workers, c.workerThreads, flags.workerThreads);
        take(workerQueue, c.workerQueue, flags.workerQueue);
        take(credentialTries, c.credentialTriesPerAddress, flags.credentialTriesPerAddress);
        take(queued, c.linkMaxQueuedBytes, flags.linkMaxQueuedBytes);
        take(untrustedPerAddress, c.untrustedLinksPerAddress, flags.untrustedLinksPerAddress);
        take(untrusted, c.untrustedLinks, flags.untrustedLinks);
        take(handshakes, c.handshakesPerSecond, flags.handshakesPerSecond);
        take(newStore, c.newStore, flags.newStore);
        take(handshakesPerAddress, c.handshakesPerAddressPerSecond,
             flags.handshakesPerAddressPerSecond);
        take(deadline, c.httpRequestDeadlineMs, flags.httpRequestDeadlineMs);
        take(httpPerAddress, c.httpConnectionsPerAddress, flags.httpConnectionsPerAddress);
        take(tlsCert, c.tlsCertFile, flags.tlsCertFile);
        take(tlsKey, c.tlsKeyFile, flags.tlsKeyFile);
        ValidateServerConfig(c);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;  // --help is a success; anything else a usage error
    } catch (const ConfigError& e) {
        std::cerr << "tumbora-server: " << e.what() << "\n";
        return 2;
    }
    return std::nullopt;
}

void CheckStoreBesideSecret(const ServerConfig& c) {
    // A PostgreSQL store is not a file here; an inline secret is not kept beside the store.
    if (c.newStore || !c.tokenSecret.empty() || postgres::IsConnectionString(c.StoreLocation()))
        return;
    std::error_code ec;
    const std::filesystem::path store = c.StoreLocation();
    const bool haveSecret = std::filesystem::exists(c.SecretFile(), ec);
    const bool haveStore = std::filesystem::exists(store, ec);
    const bool emptyStore = haveStore && std::filesystem::file_size(store, ec) == 0 && !ec;
    const std::string hint = "; if a new, empty store is meant, start once with --new-store";
    if (haveSecret && !haveStore)
        throw ConfigError("the store " + store.string() + " is missing but the token secret " +
                          c.SecretFile().string() +
                          " of an earlier run is there: refusing to start as if new" + hint);
    if (haveSecret && emptyStore)
        throw ConfigError("the store " + store.string() + " is empty but the token secret " +
                          c.SecretFile().string() +
                          " of an earlier run is there: refusing to start as if new" + hint);
    if (!haveSecret && haveStore && !emptyStore)
        throw ConfigError("the token secret file " + c.SecretFile().string() +
                          " is missing beside the store " + store.string() +
                          ": every ticket and token would stop working; put the file back" + hint);
}

namespace {

// A secret of 32 random bytes kept as hex in `file`: read, or made there once (exclusively and
// owner-only, so two servers starting together cannot each keep a different one and nobody
// else can read it). `what` names it in errors.
std::string KeptSecret(const std::filesystem::path& file, const std::string& what) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        try {
            MakeOwnerOnlyDirectory(file.parent_path());
        } catch (const std::runtime_error& e) {
            throw ConfigError(e.what());
        }
        if (sodium_init() < 0) throw ConfigError("libsodium could not start");
        unsigned char raw[32];
        randombytes_buf(raw, sizeof raw);
        char hex[65];
        sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const std::string text = std::string(hex) + "\n";
            const bool ok =
                ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                ::fsync(fd) == 0;
            ::close(fd);
            sodium_memzero(raw, sizeof raw);
            sodium_memzero(hex, sizeof hex);
            if (!ok) throw ConfigError("cannot write the " + what + " to " + file.string());
        } else if (errno != EEXIST) {
            throw ConfigError("cannot create the " + what + " file " + file.string() + ": " +
                              std::strerror(errno));
        }
    }
    if (const std::string problem = OthersMayAccess(file); !problem.empty())
        throw ConfigError("the " + what + " file " + problem);
    std::ifstream in(file);
    std::string secret;
    std::getline(in, secret);
    while (!secret.empty() && (secret.back() == '\r' || secret.back() == ' '))
        secret.pop_back();
    if (!in && secret.empty())
        throw ConfigError("cannot read the " + what + " file " + file.string());
    return secret;
}

}  // namespace

std::string ResolveTokenSecret(const ServerConfig& c) {
    if (!c.tokenSecret.empty()) return c.tokenSecret;
    const auto file = c.SecretFile();
    std::string secret = KeptSecret(file, "token secret");
    if (secret.size() < kMinSecretBytes)
        throw ConfigError("the token secret in " + file.string() + " is shorter than " +
                          std::to_string(kMinSecretBytes) + " bytes");
    return secret;
}

std::string ResolveLinkKey(const ServerConfig& c) {
    const auto file = c.dataDir / "link-key";
    std::string hex = KeptSecret(file, "link key");
    std::string raw(32, '\0');
    std::size_t length = 0;
    const bool ok = sodium_hex2bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(),
                                   hex.data(), hex.size(), nullptr, &length, nullptr) == 0 &&
                    length == raw.size();
    sodium_memzero(hex.data(), hex.size());
    if (!ok) throw ConfigError("the link key in " + file.string() + " is not 64 hex digits");
    return raw;
}

}  // namespace tumbora::server
