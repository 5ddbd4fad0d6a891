/*
 * Turns messages and commands into jobs on one mutex-guarded queue, which a single thread empties
 * in batches, each sent to Redis as one pipeline, with due periodic work run after each batch.
 * Incoming messages take a separate path: the subscriber's callback splits the envelope, finds the
 * handler by kind and hands both to `post_`. The handler table and the periodic list have no lock
 * of their own, so On and Every must come before Start. Failed sends are only counted, while a
 * failed ask still gets its callback, with nullopt.
 */
#include "server/cluster/ClusterBus.hpp"

#include <stdexcept>

namespace tumbora::server::cluster {
namespace {

// Node ids go into channel names and envelopes: a newline would break the split in Heard, and a
// ':' would look like a further key part.
bool IsName(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (const char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

ClusterBus::ClusterBus(ClusterBusOptions options, Post post, std::shared_ptr<spdlog::logger> log)
    : options_(std::move(options)),
      post_(std::move(post)),
      log_(std::move(log)),
      redis_(options_.address) {
    if (!IsName(options_.nodeId))
        throw std::invalid_argument("a node id takes 1 to 64 letters, digits, '-', '_' and '.'");
    if (!post_) throw std::invalid_argument("the cluster bus needs a way to post to the loop");
}

ClusterBus::~ClusterBus() {
    {
        // Set under the mutex so that the thread cannot check its wait condition, miss the flag
        // and then sleep through the notify.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // The subscriber's callbacks capture `this`, so it goes while the members they use still
    // exist.
    subscriber_.reset();
}

void ClusterBus::On(std::string kind, Handler handler) {
    // Heard looks kinds up without a lock, so the map must not change once messages can arrive.
    if (thread_.joinable()) throw std::logic_error("message kinds are set before the bus starts");
    if (kind.empty() || kind.find('\n') != std::string::npos)
        throw std::invalid_argument("a message kind is a name without a newline");
    handlers_[std::move(kind)] = std::move(handler);
}

void ClusterBus::Every(std::chrono::milliseconds period,
                       std::function<void(RedisConnection&)> work) {
    if (thread_.joinable()) throw std::logic_error("periodic work is set before the bus starts");
    periodic_.push_back({period, std::move(work), {}});
}

std::string ClusterBus::Key(std::initializer_list<std::string_view> parts) const {
    std::string key = options_.prefix;
    // A flag, because the key already holds the prefix and an empty part still counts: {"lease",
    // ""} gives "tumbora:lease:", ready for an id to be appended.
    bool first = true;
    for (const auto p : parts) {
        if (!first) key += ':';
        key += p;
        first = false;
    }
    return key;
}

void ClusterBus::Start() {
    if (thread_.joinable()) return;
    subscriber_ = std::make_unique<RedisSubscriber>(
        options_.address, std::vector<std::string>{Key({"node", options_.nodeId}), Key({"all"})},
        std::vector<std::string>{},
        [this](std::string_view channel, std::string_view message) { Heard(channel, message); },
        [this](bool subscribed) {
            counters_.connected = subscribed;
            if (log_) {
                if (subscribed)
                    log_->info("cluster bus: node {} subscribed at {}", options_.nodeId,
                               options_.address.Redacted());
                else
                    log_->warn("cluster bus: lost the subscription at {}; trying again",
                               options_.address.Redacted());
            }
        });
    const auto now = std::chrono::steady_clock::now();
    // Makes all periodic work due on the thread's first pass; set before the thread exists, since
    // it then reads and moves these times.
    for (auto& p : periodic_)
        p.next = now;
    thread_ = std::thread([this] { Run(); });
}

bool ClusterBus::WaitSubscribed(std::chrono::milliseconds wait) const {
    return subscriber_ && subscriber_->WaitSubscribed(wait);
}

// A message on the wire: the kind, the sending node, then the body, split at the first two
// newlines (kinds and node ids hold none; the body may hold anything).
std::string ClusterBus::Envelope(std::string_view kind, std::string_view body) const {
    std::string out;
    out.reserve(kind.size() + options_.nodeId.size() + body.size() + 2);
    out.append(kind).append(1, '\n').append(options_.nodeId).append(1, '\n').append(body);
    return out;
}

void ClusterBus::Heard(std::string_view, std::string_view message) {
    // For "chat.private\na\nhi" the newlines are at 12 and 14, so the sender is the one character
    // at 13 and the body starts at 15. A message with fewer than two newlines is ignored.
    const auto first = message.find('\n');
    if (first == std::string_view::npos) return;
    const auto second = message.find('\n', first + 1);
    if (second == std::string_view::npos) return;
    const std::string kind(message.substr(0, first));
    std::string from(message.substr(first + 1, second - first - 1));
    if (from == options_.nodeId) return;  // our own broadcast
    const auto handler = handlers_.find(kind);
    if (handler == handlers_.end()) return;  // a kind this node does not serve (a newer node)
    ++counters_.received;
    // The task owns copies of the handler, sender and body, so it needs neither the bus nor the
    // received buffer when it runs later.
    post_([h = handler->second, from = std::move(from),
           body = std::string(message.substr(second + 1))] { h(from, body); });
}

void ClusterBus::SendTo(std::string_view node, std::string_view kind, std::string body) {
    ++counters_.sent;
    Queue({{{"PUBLISH", Key({"node", node}), Envelope(kind, body)}}, {}});
}

void ClusterBus::Broadcast(std::string_view kind, std::string body) {
    ++counters_.sent;
    Queue({{{"PUBLISH", Key({"all"}), Envelope(kind, body)}}, {}});
}

void ClusterBus::Ask(std::vector<std::vector<std::string>> commands,
                     std::function<void(Replies)> done) {
    if (commands.empty()) throw std::invalid_argument("an ask without commands");
    Queue({std::move(commands), std::move(done)});
}

void ClusterBus::Queue(Job job) {
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        // The limit counts jobs, not commands, and a batch the thread has already taken no longer
        // counts.
        if (jobs_.size() < options_.maxQueued) {
            jobs_.push_back(std::move(job));
            queued = true;
        }
    }
    if (queued) {
        wake_.notify_one();
        return;
    }
    // The queue is full: Redis has been slow or away for a while.
    if (job.done) {
        ++counters_.failedAsks;
        // Posted after the mutex is released, so whatever `post_` does cannot hold up the queue.
        // `job` is still whole here, as it is moved from only when queued.
        post_([done = std::move(job.done)] { done(std::nullopt); });
    } else {
        ++counters_.dropped;
    }
}

void ClusterBus::Failed(const std::string& why) {
    if (!outage_ && log_) log_->warn("cluster bus: Redis does not answer ({}); trying again", why);
    outage_ = true;
}

void ClusterBus::RunJobs(std::deque<Job>& jobs) {
    // Everything waiting goes in one round trip; the replies are handed out in order.
    std::vector<std::vector<std::string>> commands;
    for (const auto& j : jobs)
        commands.insert(commands.end(), j.commands.begin(), j.commands.end());
    std::optional<std::vector<RedisReply>> replies;
    try {
        replies = redis_.Pipeline(commands);
        if (outage_ && log_) log_->info("cluster bus: Redis answers again");
        outage_ = false;
    } catch (const RedisError& e) {
        Failed(e.what());
    }
    // Index of the current job's first reply. Jobs of 1, 3 and 1 commands take replies 0, 1 to 3,
    // and 4, so it must advance even for jobs without a callback.
    std::size_t at = 0;
    for (auto& j : jobs) {
        const std::size_t n = j.commands.size();
        if (!replies) {
            // Sends are dropped; asks hear that there is no answer.
            if (j.done)
                ++counters_.failedAsks;
            else
                counters_.dropped += n;
        }
        if (j.done) {
            Replies mine;
            if (replies)
                mine.emplace(std::make_move_iterator(replies->begin() + static_cast<long>(at)),
                             std::make_move_iterator(replies->begin() + static_cast<long>(at + n)));
            // `mutable` lets the task move the replies into the callback instead of copying them.
            post_([done = std::move(j.done), mine = std::move(mine)]() mutable {
                done(std::move(mine));
            });
        }
        at += n;
    }
}

void ClusterBus::RunPeriodic() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& p : periodic_) {
        if (now < p.next) continue;
        // Set before the work runs, so work that fails waits a full period too. Counting from now
        // means missed runs are not made up: with a 1000 ms period, work due at 5000 but run at
        // 5300 is next due at 6300.
        p.next = now + p.period;
        try {
            p.work(redis_);
            outage_ = false;
        } catch (const RedisError& e) {
            Failed(e.what());
        }
    }
}

void ClusterBus::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Sleeps until the earliest periodic work is due, at most one second; a new job or the
        // stop flag ends the wait sooner.
        auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (const auto& p : periodic_)
            next = std::min(next, p.next);
        wake_.wait_until(lock, next, [this] { return stop_ || !jobs_.empty(); });
        std::deque<Job> jobs;
        jobs.swap(jobs_);
        // Read under the same lock as the swap, so jobs queued before the stop are in this last
        // batch.
        const bool stopping = stop_;
        // Redis calls run unlocked, so callers can go on queueing during a slow round trip.
        lock.unlock();
        if (!jobs.empty()) RunJobs(jobs);
        if (stopping) return;
        RunPeriodic();
        lock.lock();
    }
}

}  // namespace tumbora::server::cluster
