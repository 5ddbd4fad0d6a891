#pragma once
// A node's line to the rest of its cluster: messages to one node or to every node over Redis
// publish/subscribe, Redis commands run for the node, and periodic work (a lease's renewal), all
// on a thread of the bus's own. The node's relay loop never waits on Redis: it queues what it
// sends and what it asks, and what comes back (messages, replies) is handed to `post`, which runs
// it on the loop. When Redis is away, sends are dropped and counted, asks are answered with
// nothing, and the bus keeps trying to reach it. What was posted may still run after the bus has
// gone: the owner stops its loop (or makes it run no more tasks) before what the handlers use
// goes.
#include <spdlog/logger.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/cluster/Redis.hpp"

namespace tumbora::server::cluster {

struct ClusterBusOptions {
    RedisAddress address;
    std::string nodeId;  // letters, digits, '-', '_', '.'
    // Every key and channel of the cluster begins with this, so clusters can share one Redis.
    std::string prefix = "tumbora:";
    std::size_t maxQueued = 100000;  // sends and asks waiting for the bus thread; past it, dropped
};

struct ClusterBusCounters {
    std::atomic<std::uint64_t> sent{0}, received{0}, dropped{0}, failedAsks{0};
    std::atomic<bool> connected{false};
};

class ClusterBus {
  public:
    using Post = std::function<void(std::function<void()>)>;
    using Handler = std::function<void(std::string_view fromNode, std::string_view body)>;
    using Replies = std::optional<std::vector<RedisReply>>;  // nullopt: Redis did not answer

    ClusterBus(ClusterBusOptions options, Post post, std::shared_ptr<spdlog::logger> log);
    // Stops: what is still queued is tried once more, then the thread ends.
    ~ClusterBus();
    ClusterBus(const ClusterBus&) = delete;
    ClusterBus& operator=(const ClusterBus&) = delete;

    // What to do with messages of a kind (set before Start; runs on the loop, through post).
    // Kinds are short names without a newline ("chat.private", "room.moved").
    void On(std::string kind, Handler handler);
    // Subscribes and starts the thread. Returns at once; `WaitSubscribed` waits for Redis.
    void Start();
    bool WaitSubscribed(std::chrono::milliseconds wait) const;

    // Messages: to one node, or to every other node of the cluster. Never blocks.
    void SendTo(std::string_view node, std::string_view kind, std::string body);
    void Broadcast(std::string_view kind, std::string body);
    // Commands run in one round trip on the bus thread; `done` (when given) gets the replies on
    // the loop. Never blocks. Keys are the caller's: put `Key(...)` in front of them.
    void Ask(std::vector<std::vector<std::string>> commands,
             std::function<void(Replies)> done = {});
    // Work on the bus thread every `period` (the first at Start), with the bus's connection;
    // a RedisError it throws is counted and logged once per outage. Set before Start.
    void Every(std::chrono::milliseconds period, std::function<void(RedisConnection&)> work);

    // prefix + parts joined with ':' ("tumbora:room:AB12").
    std::string Key(std::initializer_list<std::string_view> parts) const;
    const std::string& nodeId() const { return options_.nodeId; }
    const ClusterBusCounters& counters() const { return counters_; }

  private:
    struct Job {
        std::vector<std::vector<std::string>> commands;
        std::function<void(Replies)> done;
    };
    struct Periodic {
        std::chrono::milliseconds period;
        std::function<void(RedisConnection&)> work;
        std::chrono::steady_clock::time_point next;
    };
    void Queue(Job job);
    void Run();
    void RunJobs(std::deque<Job>& jobs);
    void RunPeriodic();
    void Failed(const std::string& why);
    void Heard(std::string_view channel, std::string_view message);
    std::string Envelope(std::string_view kind, std::string_view body) const;

    ClusterBusOptions options_;
    Post post_;
    std::shared_ptr<spdlog::logger> log_;
    ClusterBusCounters counters_;
    std::unordered_map<std::string, Handler> handlers_;
    std::vector<Periodic> periodic_;
    RedisConnection redis_;  // the bus thread's only
    std::unique_ptr<RedisSubscriber> subscriber_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stop_ = false;
    bool outage_ = false;  // logged once per outage (bus thread)
    std::thread thread_;
};

}  // namespace tumbora::server::cluster
