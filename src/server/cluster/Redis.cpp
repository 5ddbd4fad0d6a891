/*
 * Talks to Redis over hiredis: it parses an address, runs commands one at a time or pipelined, and
 * listens to channels on a thread of its own. Open makes the connection for both uses, and Copy
 * turns each hiredis reply into a RedisReply that owns its data. A RedisConnection connects at its
 * first command, drops its context at a transport failure and connects again at the next use. A
 * RedisSubscriber reconnects by itself, with growing pauses, until it is destroyed. An error that
 * Redis answers travels as a reply and is thrown only when Text or Integer reads it.
 */
#include "server/cluster/Redis.hpp"

#include <hiredis.h>
#include <signal.h>
#include <sys/socket.h>

#include <charconv>
#include <mutex>

namespace tumbora::server::cluster {
namespace {

// The remainder is under a second, so tv_usec stays below a million: 2500 ms becomes 2 s and
// 500000 µs.
timeval ToTimeval(std::chrono::milliseconds d) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(d.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((d.count() % 1000) * 1000);
    return tv;
}

int ParseNumber(std::string_view text, int low, int high, const char* what) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text, so "6379x", an empty text and a value too big for int
    // are all refused, not cut short.
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw std::invalid_argument(std::string("the Redis address has a bad ") + what);
    return value;
}

// Decodes %XX in credentials, which lets them hold characters the address uses as separators:
// "p%40ss" becomes "p@ss". Other characters pass unchanged.
std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size())
                throw std::invalid_argument("the Redis address has a bad %-escape");
            int value = 0;
            const auto [end, ec] =
                std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            if (ec != std::errc() || end != text.data() + i + 3)
                throw std::invalid_argument("the Redis address has a bad %-escape");
            out += static_cast<char>(value);
            // With the loop's own step this passes the % and both digits, so a decoded % never
            // begins another escape: "%2540" gives "%40".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A deep copy, arrays included, so the caller may free the hiredis reply at once. Texts are taken
// by length and may hold zero bytes. Reply types without a case here, nil among them, come out as
// Nil.
RedisReply Copy(const redisReply* r) {
    RedisReply out;
    switch (r->type) {
        case REDIS_REPLY_STATUS:
            out.type = RedisReply::Type::Status;
            out.text.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ERROR:
            out.type = RedisReply::Type::Error;
            out.text.assign(r->str, r->len);
            break;
        case REDIS_REPLY_INTEGER:
            out.type = RedisReply::Type::Integer;
            out.integer = r->integer;
            break;
        case REDIS_REPLY_STRING:
            out.type = RedisReply::Type::String;
            out.text.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ARRAY:
            out.type = RedisReply::Type::Array;
            out.elements.reserve(r->elements);
            for (std::size_t i = 0; i < r->elements; ++i)
                out.elements.push_back(Copy(r->element[i]));
            break;
        default:
            out.type = RedisReply::Type::Nil;
            break;
    }
    return out;
}

// hiredis writes with write(2): a Redis that went away would end the process with SIGPIPE
// instead of failing the one command.
void IgnoreBrokenPipes() {
    static std::once_flag ignored;
    // The signal setting belongs to the whole process, so it is made once, however many
    // connections are opened.
    std::call_once(ignored, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Connects and authenticates; null with `error` set when it cannot.
redisContext* Open(const RedisAddress& a, std::chrono::milliseconds timeout, std::string& error) {
    // The same limit serves twice: for connecting, and through redisSetTimeout for each later read
    // and write on the socket.
    const timeval tv = ToTimeval(timeout);
    redisContext* c = a.socketPath.empty() ? redisConnectWithTimeout(a.host.c_str(), a.port, tv)
                                           : redisConnectUnixWithTimeout(a.socketPath.c_str(), tv);
    if (!c) {
        error = "cannot connect to Redis at " + a.Redacted() + ": out of memory";
        return nullptr;
    }
    // hiredis reports a failed connect in a context that still has to be freed; its errstr lives
    // inside, so the message is built first.
    if (c->err) {
        error = "cannot connect to Redis at " + a.Redacted() + ": " + c->errstr;
        redisFree(c);
        return nullptr;
    }
    redisSetTimeout(c, tv);
    // Runs one command and waits for its answer; false, with `error` set, when the connection
    // broke or Redis refused. Only args[0], the verb, goes into the message, as the other
    // arguments may be the password.
    auto run = [&](std::vector<std::string> args) -> bool {
        std::vector<const char*> argv;
        std::vector<std::size_t> lengths;
        for (const auto& s : args) {
            argv.push_back(s.data());
            lengths.push_back(s.size());
        }
        auto* reply = static_cast<redisReply*>(
            redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lengths.data()));
        if (!reply) {
            error = "Redis at " + a.Redacted() + " broke the connection: " + c->errstr;
            return false;
        }
        const bool ok = reply->type != REDIS_REPLY_ERROR;
        // The error text never holds the password (Redis does not echo it).
        if (!ok) error = "Redis at " + a.Redacted() + " refused " + args[0] + ": " + reply->str;
        freeReplyObject(reply);
        return ok;
    };
    // AUTH comes before SELECT because a Redis that asks for a password refuses other commands
    // until then. With a user the command is AUTH user password, without one AUTH password.
    if (!a.password.empty()) {
        std::vector<std::string> args{"AUTH"};
        if (!a.user.empty()) args.push_back(a.user);
        args.push_back(a.password);
        if (!run(std::move(args))) {
            redisFree(c);
            return nullptr;
        }
    }
    // A new connection starts in database 0, so SELECT is needed only for another one.
    if (a.database != 0 && !run({"SELECT", std::to_string(a.database)})) {
        redisFree(c);
        return nullptr;
    }
    return c;
}

}  // namespace

RedisAddress RedisAddress::Parse(std::string_view url) {
    RedisAddress a;
    std::string_view rest;
    bool unixSocket = false;
    if (url.starts_with("redis://")) {
        rest = url.substr(8);
    } else if (url.starts_with("unix://")) {
        rest = url.substr(7);
        unixSocket = true;
    } else {
        throw std::invalid_argument(
            "a Redis address begins with redis:// or unix:// (redis://host:port/db)");
    }
    // Credentials: everything before the last '@' (a password may hold '@' only %-escaped).
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        // Cut off before the host is looked at, so a ':' or '/' in the password is not taken for
        // the start of a port or database.
        const std::string_view credentials = rest.substr(0, at);
        rest = rest.substr(at + 1);
        // The first colon divides, so further colons belong to the password.
        if (const auto colon = credentials.find(':'); colon != std::string_view::npos) {
            a.user = Unescape(credentials.substr(0, colon));
            a.password = Unescape(credentials.substr(colon + 1));
        } else {
            a.password = Unescape(credentials);  // "redis://secret@host": a password alone
        }
    }
    if (unixSocket) {
        std::string_view path = rest;
        if (const auto q = rest.find('?'); q != std::string_view::npos) {
            path = rest.substr(0, q);
            const std::string_view query = rest.substr(q + 1);
            if (!query.starts_with("db="))
                throw std::invalid_argument("a unix Redis address takes only ?db=N");
            a.database = ParseNumber(query.substr(3), 0, 65535, "database number");
        }
        if (path.empty() || path.front() != '/')
            throw std::invalid_argument("a unix Redis address names an absolute socket path");
        // A filled socketPath is what makes Open use the Unix socket instead of host and port.
        a.socketPath = std::string(path);
        return a;
    }
    std::string_view hostPort = rest;
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        hostPort = rest.substr(0, slash);
        const std::string_view db = rest.substr(slash + 1);
        if (!db.empty()) a.database = ParseNumber(db, 0, 65535, "database number");
    }
    if (hostPort.empty()) throw std::invalid_argument("the Redis address names no host");
    if (hostPort.front() == '[') {  // [::1]:6379
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos)
            throw std::invalid_argument("the Redis address has an unclosed [");
        // The brackets keep the address's own colons apart from the port's: "[::1]:6379" gives
        // host "::1" and leaves ":6379" for the port.
        a.host = std::string(hostPort.substr(1, close - 1));
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                throw std::invalid_argument("the Redis address has a bad port");
            a.port = ParseNumber(after.substr(1), 1, 65535, "port");
        }
    } else if (const auto colon = hostPort.rfind(':'); colon != std::string_view::npos) {
        a.host = std::string(hostPort.substr(0, colon));
        a.port = ParseNumber(hostPort.substr(colon + 1), 1, 65535, "port");
    } else {
        a.host = std::string(hostPort);
    }
    // Catches what the earlier check lets by: ":6379" and "[]:6379" are not empty, yet their host
    // is.
    if (a.host.empty()) throw std::invalid_argument("the Redis address names no host");
    return a;
}

std::string RedisAddress::Redacted() const {
    std::string credentials;
    if (!user.empty() || !password.empty())
        credentials = user + (password.empty() ? "" : ":***") + "@";
    std::string out;
    if (!socketPath.empty()) {
        out = "unix://" + credentials + socketPath;
        if (database != 0) out += "?db=" + std::to_string(database);
        return out;
    }
    const bool v6 = host.find(':') != std::string::npos;
    out = "redis://" + credentials + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    if (database != 0) out += "/" + std::to_string(database);
    return out;
}

// Nil passes, so a missing value reads as the empty text Copy left in it; a caller that must tell
// the two apart looks at `type`. The reference is valid only as long as the reply.
const std::string& RedisReply::Text() const {
    if (type == Type::Error) throw RedisError("Redis answered: " + text);
    if (type != Type::Status && type != Type::String && type != Type::Nil)
        throw RedisError("Redis answered with no text where text was expected");
    return text;
}

// Nil counts as 0, so a counter never written reads as zero. Redis keeps counters as strings,
// hence the parsing: "42" gives 42, while "42a" and an empty string throw.
std::int64_t RedisReply::Integer() const {
    switch (type) {
        case Type::Integer:
            return integer;
        case Type::Nil:
            return 0;
        case Type::String: {
            std::int64_t value = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec == std::errc() && end == text.data() + text.size()) return value;
            throw RedisError("Redis answered \"" + text + "\" where a number was expected");
        }
        case Type::Error:
            throw RedisError("Redis answered: " + text);
        default:
            throw RedisError("Redis answered with no number where a number was expected");
    }
}

// Does not connect, so a Redis that is down shows at the first command and not here.
RedisConnection::RedisConnection(RedisAddress address, std::chrono::milliseconds timeout)
    : address_(std::move(address)), timeout_(timeout) {
    IgnoreBrokenPipes();
}

RedisConnection::~RedisConnection() {
    Drop();
}

void RedisConnection::Drop() {
    if (context_) redisFree(context_);
    // Null is the mark of being unconnected: Connect then opens anew, and a second Drop does
    // nothing.
    context_ = nullptr;
}

void RedisConnection::Connect() {
    // Having a context does not prove that the other side is still there; a dead connection shows
    // only when it is used.
    if (context_) return;
    std::string error;
    context_ = Open(address_, timeout_, error);
    if (!context_) throw RedisError(error);
}

// Only queues the command in hiredis's output buffer; the first Read sends what has gathered
// there.
void RedisConnection::Append(std::size_t argc, const char** argv, const std::size_t* lengths) {
    if (redisAppendCommandArgv(context_, static_cast<int>(argc), argv, lengths) != REDIS_OK) {
        // Copied before Drop, which frees the context that errstr lives in.
        const std::string why = context_->errstr;
        Drop();
        throw RedisError("Redis command not sent: " + why);
    }
}

RedisReply RedisConnection::Read() {
    void* raw = nullptr;
    if (redisGetReply(context_, &raw) != REDIS_OK || !raw) {
        const std::string why = context_->errstr;
        // A read that timed out also ends the connection: its late answer would otherwise be taken
        // for the answer to the next command.
        Drop();
        throw RedisError("the connection to Redis at " + address_.Redacted() + " broke: " + why);
    }
    auto* reply = static_cast<redisReply*>(raw);
    RedisReply out = Copy(reply);
    freeReplyObject(reply);
    return out;
}

RedisReply RedisConnection::Command(std::initializer_list<std::string_view> args) {
    // One command brings exactly one reply, so front() exists. Going through Pipeline gives single
    // commands its second try too.
    return std::move(Pipeline({std::vector<std::string>(args.begin(), args.end())}).front());
}

RedisReply RedisConnection::Command(const std::vector<std::string>& args) {
    return std::move(Pipeline({args}).front());
}

// Queues all the commands, then reads one reply for each, in the same order. An error reply takes
// its place in the result like any other and does not stop the rest.
std::vector<RedisReply> RedisConnection::Exchange(
    const std::vector<std::vector<std::string>>& commands, bool& answered) {
    Connect();
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const auto& command : commands) {
        argv.clear();
        lengths.clear();
        for (const auto& a : command) {
            argv.push_back(a.data());
            lengths.push_back(a.size());
        }
        Append(argv.size(), argv.data(), lengths.data());
    }
    std::vector<RedisReply> replies;
    replies.reserve(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        replies.push_back(Read());
        // Set by reference inside the loop so that the caller knows it even when the next Read
        // throws.
        answered = true;
    }
    return replies;
}

std::vector<RedisReply> RedisConnection::Pipeline(
    const std::vector<std::vector<std::string>>& commands) {
    // Checked before anything is queued, so a bad list leaves nothing half sent.
    for (const auto& command : commands)
        if (command.empty()) throw std::invalid_argument("an empty Redis command");
    // A connection kept from before may have been closed by a Redis that restarted since; that
    // shows only when it is used, before any reply. Redis then did not take the commands (unless
    // it died between taking and answering them), so they go once more on a new connection.
    const bool kept = Connected();
    bool answered = false;
    try {
        return Exchange(commands, answered);
    } catch (const RedisError&) {
        // No second try on a connection opened just now, nor once a reply has come: if the second
        // of three replies fails, the first command has already run and would run twice.
        if (!kept || answered) throw;
    }
    answered = false;
    // The failure dropped the old context, so this connects anew; a second failure goes to the
    // caller.
    return Exchange(commands, answered);
}

RedisSubscriber::RedisSubscriber(RedisAddress address, std::vector<std::string> channels,
                                 std::vector<std::string> patterns, MessageHandler onMessage,
                                 StateHandler onState)
    : address_(std::move(address)),
      channels_(std::move(channels)),
      patterns_(std::move(patterns)),
      onMessage_(std::move(onMessage)),
      onState_(std::move(onState)) {
    if (channels_.empty() && patterns_.empty())
        throw std::invalid_argument("a Redis subscriber needs a channel or a pattern");
    IgnoreBrokenPipes();
    // Started last, since Run uses the members set above at once. Both handlers are called on this
    // thread; onMessage_ must be callable, while onState_ may be empty.
    thread_ = std::thread([this] { Run(); });
}

RedisSubscriber::~RedisSubscriber() {
    {
        // Under the lock the socket cannot be closed (and its number reused) meanwhile.
        std::lock_guard lock(fdMutex_);
        stop_ = true;
        // Wakes the blocking read; the thread sees stop_ and ends.
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }
    // Waits for a handler that is still running. A handler must therefore not destroy its own
    // subscriber, as the thread would be joining itself.
    thread_.join();
}

// Looks every 5 ms until the deadline; a wait of zero is a single look. True tells of that moment
// only, as the connection may break right after.
bool RedisSubscriber::WaitSubscribed(std::chrono::milliseconds wait) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!subscribed_) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void RedisSubscriber::Run() {
    auto delay = std::chrono::milliseconds(100);
    while (!stop_) {
        // Having been subscribed resets the pause, so a break after a good spell is retried after
        // 100 ms.
        if (SubscribeOnce()) delay = std::chrono::milliseconds(100);
        if (stop_) break;
        // Sleeps in short steps so that the destructor is not kept waiting.
        const auto until = std::chrono::steady_clock::now() + delay;
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Failures in a row wait 100, 200, 400, 800, 1600 and then 2000 ms each time.
        delay = std::min(delay * 2, std::chrono::milliseconds(2000));
    }
}

// One connection's life: subscribe, then hand on messages until it breaks. True when it got as
// far as being subscribed.
bool RedisSubscriber::SubscribeOnce() {
    std::string error;
    redisContext* c = Open(address_, std::chrono::milliseconds(2000), error);
    if (!c) return false;
    // No read time-out: a quiet bus is not a broken one (the destructor wakes the read).
    redisSetTimeout(c, timeval{0, 0});
    {
        std::lock_guard lock(fdMutex_);
        // The destructor sets stop_ under this same lock. Either it finds fd_ and shuts the socket
        // down, or stop_ is seen here; without this check the thread could block in a read that
        // nobody wakes.
        if (stop_) {
            redisFree(c);
            return false;
        }
        fd_ = c->fd;
    }
    auto append = [&](const char* verb, const std::vector<std::string>& names) {
        // Redis refuses SUBSCRIBE with no names, so an empty list sends nothing and counts as
        // done.
        if (names.empty()) return true;
        std::vector<const char*> argv{verb};
        std::vector<std::size_t> lengths{std::char_traits<char>::length(verb)};
        for (const auto& n : names) {
            argv.push_back(n.data());
            lengths.push_back(n.size());
        }
        return redisAppendCommandArgv(c, static_cast<int>(argv.size()), argv.data(),
                                      lengths.data()) == REDIS_OK;
    };
    bool ok = append("SUBSCRIBE", channels_) && append("PSUBSCRIBE", patterns_);
    std::size_t confirmations = 0;
    // Redis confirms each name separately: two channels and one pattern make three confirmations,
    // and only the third means that nothing is missed any more.
    const std::size_t expected = channels_.size() + patterns_.size();
    bool reached = false;
    while (ok && !stop_) {
        void* raw = nullptr;
        // The first call also sends the queued subscriptions. Later ones block until a message
        // comes, the connection breaks or the destructor shuts the socket down.
        if (redisGetReply(c, &raw) != REDIS_OK || !raw) break;
        const RedisReply reply = Copy(static_cast<redisReply*>(raw));
        freeReplyObject(raw);
        if (reply.type != RedisReply::Type::Array || reply.elements.empty()) continue;
        const std::string& kind = reply.elements[0].text;
        if (kind == "subscribe" || kind == "psubscribe") {
            if (++confirmations == expected) {
                reached = true;
                subscribed_ = true;
                if (onState_) onState_(true);
            }
        } else if (kind == "message" && reply.elements.size() == 3) {
            onMessage_(reply.elements[1].text, reply.elements[2].text);
        } else if (kind == "pmessage" && reply.elements.size() == 4) {
            // A pmessage carries the pattern before the channel, so channel and payload sit one
            // place later than in a message. The handler gets the real channel, not the pattern.
            onMessage_(reply.elements[2].text, reply.elements[3].text);
        }
    }
    {
        std::lock_guard lock(fdMutex_);
        // Cleared under the same lock as the free, so the destructor never shuts down a number
        // that now belongs to another socket.
        fd_ = -1;
        redisFree(c);
    }
    // Reports the loss only if the subscription had been reported, so the calls to onState_
    // alternate between true and false.
    if (subscribed_.exchange(false) && onState_) onState_(false);
    return reached;
}

}  // namespace tumbora::server::cluster
