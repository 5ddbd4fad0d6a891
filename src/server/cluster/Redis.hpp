#pragma once
// Redis, through hiredis, as the server nodes of a cluster use it: what can be rebuilt (the shared
// directory of rooms, nodes and users, counters across nodes) and a message bus between nodes.
// Commands always go as argument vectors, so no value can change what a command does; replies
// are copied out of hiredis. A connection is blocking and belongs to one thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct redisContext;

namespace tumbora::server::cluster {

// Where Redis is: "redis://[[user]:password@]host[:port][/database]" or
// "unix://[[user]:password@]/path/to/socket[?db=N]".
struct RedisAddress {
    std::string host = "127.0.0.1";
    int port = 6379;
    std::string socketPath;  // set for a unix socket; host and port unused then
    std::string user;        // empty: the default user
    std::string password;    // empty: no AUTH
    int database = 0;

    // Throws std::invalid_argument saying what is wrong with the text.
    static RedisAddress Parse(std::string_view url);
    // The address without its password, for logs and messages.
    std::string Redacted() const;
};

// Connecting failed, the connection broke, or a reply was not of the kind asked for.
class RedisError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct RedisReply {
    enum class Type { Nil, Status, Error, Integer, String, Array };
    Type type = Type::Nil;
    std::int64_t integer = 0;
    std::string text;  // a status's, an error's or a string's
    std::vector<RedisReply> elements;

    bool nil() const { return type == Type::Nil; }
    bool error() const { return type == Type::Error; }
    // "OK" and other statuses, or a string: its text; throws RedisError on an error reply.
    const std::string& Text() const;
    // An integer reply, or a string holding one (what GET returns for a counter); nil is 0.
    std::int64_t Integer() const;
};

class RedisConnection {
  public:
    // Connects lazily: at the first command. `timeout` bounds connecting and every reply.
    explicit RedisConnection(RedisAddress address,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    // One command. An error reply from Redis is returned as such; a broken connection throws
    // RedisError, and the next command connects again. A kept connection found closed before
    // any reply (Redis restarted meanwhile) is made again once and the commands sent again.
    RedisReply Command(std::initializer_list<std::string_view> args);
    RedisReply Command(const std::vector<std::string>& args);
    // Several commands in one round trip, their replies in the same order.
    std::vector<RedisReply> Pipeline(const std::vector<std::vector<std::string>>& commands);

    // Connects now if not connected; throws RedisError when it cannot.
    void Connect();
    bool Connected() const { return context_ != nullptr; }
    const RedisAddress& address() const { return address_; }

  private:
    void Drop();
    RedisReply Read();
    // Sends the commands and reads their replies; `answered` is set once a reply came.
    std::vector<RedisReply> Exchange(const std::vector<std::vector<std::string>>& commands,
                                     bool& answered);
    void Append(std::size_t argc, const char** argv, const std::size_t* lengths);

    RedisAddress address_;
    std::chrono::milliseconds timeout_;
    redisContext* context_ = nullptr;
};

// Messages published on the given channels and patterns, handed to `onMessage` on a thread of
// its own. A lost connection is made again with growing delays and the subscriptions renewed;
// `onState` hears each change (what was published meanwhile is lost: the bus carries only what
// the nodes can do without).
class RedisSubscriber {
  public:
    using MessageHandler = std::function<void(std::string_view channel, std::string_view message)>;
    using StateHandler = std::function<void(bool subscribed)>;

    RedisSubscriber(RedisAddress address, std::vector<std::string> channels,
                    std::vector<std::string> patterns, MessageHandler onMessage,
                    StateHandler onState = {});
    // Stops the thread.
    ~RedisSubscriber();
    RedisSubscriber(const RedisSubscriber&) = delete;
    RedisSubscriber& operator=(const RedisSubscriber&) = delete;

    // Blocks until the subscriptions are in place or `wait` has passed; true when they are.
    bool WaitSubscribed(std::chrono::milliseconds wait) const;

  private:
    void Run();
    bool SubscribeOnce();

    RedisAddress address_;
    std::vector<std::string> channels_;
    std::vector<std::string> patterns_;
    MessageHandler onMessage_;
    StateHandler onState_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> subscribed_{false};
    std::mutex fdMutex_;
    int fd_ = -1;  // the socket being read, for the destructor to wake it (under fdMutex_)
    std::thread thread_;
};

}  // namespace tumbora::server::cluster
