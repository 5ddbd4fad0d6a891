/*
 * Carries a connection from its accepted socket to its close on the thread that calls
 * ServeConnection. The guard first admits the peer's address, then a Wire moves plain or TLS bytes
 * without blocking, and DeadlineStream turns the wire's "try again" results into waits bounded by
 * the request's deadline. Each turn of the loop opens a ReadPhase, which the request handlers
 * reach through a thread-local pointer to end it early or ask for a close. The guard's counts are
 * shared by the workers under its mutex.
 */
#include "platform/transport/HttpConnections.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace tumbora::transport::http {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Counts the connection when it is let in; a refused one is not counted and must not Leave. With a
// limit of 4 the fourth connection finds n at 3 and gets in, and the fifth is refused. A limit of
// 0 or less means no limit.
bool ConnectionGuard::Admit(const std::string& address) {
    std::lock_guard lock(mutex_);
    int& n = byAddress_[address];
    if (options_.connectionsPerAddress > 0 && n >= options_.connectionsPerAddress) {
        if (n == 0) byAddress_.erase(address);
        ++refused_;
        return false;
    }
    ++n;
    return true;
}

void ConnectionGuard::Leave(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = byAddress_.find(address);
    // An address goes from the map with its last connection, so the map holds no more entries than
    // there are connections.
    if (it != byAddress_.end() && --it->second <= 0) byAddress_.erase(it);
}

milliseconds ConnectionGuard::BeginRead() {
    std::lock_guard lock(mutex_);
    // The first waiters get the full deadline; once only the kept workers are left, a request
    // must come at once, so those workers turn over quickly.
    const int patient = std::max(1, options_.threads - options_.reservedThreads);
    // Tested before this reader is counted. With 8 threads and 2 reserved, patient is 6: the first
    // six readers get the full deadline and the seventh, finding reading_ at 6, gets the short
    // one.
    const bool impatient = reading_ >= patient;
    ++reading_;
    return milliseconds(impatient ? options_.impatientDeadlineMs : options_.requestDeadlineMs);
}

void ConnectionGuard::EndRead() {
    std::lock_guard lock(mutex_);
    --reading_;
}

std::uint64_t ConnectionGuard::Refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

// Returns a reference so that ServeConnection can set the pointer and handlers on the same thread
// can read it. It is null outside a request, so callers test it first.
ReadPhase*& CurrentPhase() {
    thread_local ReadPhase* phase = nullptr;
    return phase;
}

namespace {

// Does not own the descriptor. A call that would block or was interrupted gives the event to poll
// for; any other failure gives n = -1 with wait 0, which ends the retrying.
class PlainWire final : public Wire {
  public:
    explicit PlainWire(int fd) : fd_(fd) {}
    Result Read(char* to, std::size_t size) override {
        const ssize_t n = ::recv(fd_, to, size, 0);
        if (n >= 0) return {n, 0};
        return {-1, static_cast<short>(
                        errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? POLLIN : 0)};
    }
    Result Write(const char* from, std::size_t size) override {
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(fd_, from, size, MSG_NOSIGNAL);
        if (n >= 0) return {n, 0};
        return {-1, static_cast<short>(
                        errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? POLLOUT : 0)};
    }

  private:
    int fd_;
};

// Owns the SSL object but not the socket. Made must be true before any other use, and Accept must
// succeed before Read or Write. TLS may need to write in order to read and the other way round, so
// the event to wait for comes from the library, not from the kind of call.
class TlsWire final : public Wire {
  public:
    TlsWire(SSL_CTX* ctx, int fd) : ssl_(SSL_new(ctx)) {
        if (ssl_) SSL_set_fd(ssl_, fd);
    }
    ~TlsWire() override {
        if (!ssl_) return;
        // open_ is true only between a finished handshake and a fatal error, as SSL_shutdown must
        // not be called outside that span.
        if (open_) SSL_shutdown(ssl_);  // one try: the socket does not block
        SSL_free(ssl_);
    }
    bool Made() const { return ssl_ != nullptr; }
    // Makes one step of the handshake: {0, 0} when it is complete, a poll event when it must be
    // called again, {-1, 0} when it failed.
    Result Accept() {
        const int r = SSL_accept(ssl_);
        if (r == 1) {
            open_ = true;
            return {0, 0};
        }
        return Retry(r);
    }
    Result Read(char* to, std::size_t size) override {
        const int r = SSL_read(ssl_, to, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
        if (r > 0) return {r, 0};
        // The far end ended the TLS session properly, reported as 0 bytes just as recv reports a
        // close.
        if (SSL_get_error(ssl_, r) == SSL_ERROR_ZERO_RETURN) return {0, 0};
        return Retry(r);
    }
    Result Write(const char* from, std::size_t size) override {
        const int r = SSL_write(ssl_, from, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
        if (r > 0) return {r, 0};
        return Retry(r);
    }
    // Bytes already decrypted inside the SSL object do not show up in poll on the socket, so they
    // must be asked for before waiting.
    bool Pending() const override { return SSL_pending(ssl_) > 0; }

  private:
    Result Retry(int r) {
        switch (SSL_get_error(ssl_, r)) {
            case SSL_ERROR_WANT_READ:
                return {-1, POLLIN};
            case SSL_ERROR_WANT_WRITE:
                return {-1, POLLOUT};
            default:
                open_ = false;
                return {-1, 0};
        }
    }
    SSL* ssl_;
    bool open_ = false;
};

// Any family other than IPv4 and IPv6 gives an empty text and port 0.
std::string AddressOf(const sockaddr_storage& a, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    port = 0;
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    return text;
}

// Waits until the socket is ready for `events` or the time is up (in short slices, so a server
// that stops is not kept waiting).
bool WaitReady(int fd, short events, milliseconds limit, const ConnectionGuard* guard = nullptr) {
    const auto end = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
        // A limit that is zero or negative fails at once without polling, so callers may pass a
        // deadline that has already gone by.
        if (left.count() <= 0 || (guard && guard->Stopping())) return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        // A hang-up or socket error also counts as ready; the read or write that follows reports
        // it.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// The library's view of the connection: every read waits no longer than the per-read time-out
// nor past the request's deadline.
class DeadlineStream final : public httplib::Stream {
  public:
    DeadlineStream(int fd, Wire& wire, const HttpServerOptions& options,
                   const ConnectionGuard& guard)
        : fd_(fd), wire_(wire), options_(options), guard_(guard) {}
    void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }

    bool is_readable() const override {
        return wire_.Pending() || WaitReady(fd_, POLLIN, ReadBudget(), &guard_);
    }
    bool is_writable() const override {
        // The guard is not passed for writes, so an answer being sent when the server stops may
        // still finish within the write time-out.
        return WaitReady(fd_, POLLOUT, milliseconds(options_.writeTimeoutMs));
    }
    ssize_t read(char* ptr, size_t size) override {
        for (;;) {
            const auto r = wire_.Read(ptr, size);
            // Wait 0 covers moved bytes, a close and a failure alike; only "try again" goes round
            // the loop. SSL_write needs the same buffer on a retry, and the write loop below keeps
            // it.
            if (r.wait == 0) return r.n;
            if (!WaitReady(fd_, r.wait, ReadBudget(), &guard_)) return -1;
        }
    }
    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            const auto r = wire_.Write(ptr, size);
            if (r.wait == 0) return r.n;
            if (!WaitReady(fd_, r.wait, milliseconds(options_.writeTimeoutMs))) return -1;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Name(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Name(::getsockname, ip, port);
    }
    socket_t socket() const override { return fd_; }

  private:
    milliseconds ReadBudget() const {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
        // With a read time-out of 5 seconds and 2 seconds left to the deadline this gives 2000 ms;
        // past the deadline it is negative and the wait fails.
        return std::min(left, milliseconds(options_.readTimeoutSeconds * 1000));
    }
    template <class F>
    void Name(F f, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        if (f(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0) ip = AddressOf(a, port);
    }
    int fd_;
    Wire& wire_;
    const HttpServerOptions& options_;
    const ConnectionGuard& guard_;
    Clock::time_point deadline_{};
};

}  // namespace

void ServeConnection(int sock, SSL_CTX* tls, ConnectionGuard& guard,
                     const HttpServerOptions& options, const ProcessRequest& serve) {
    // Declared first so that it is destroyed last: the wire's destructor may still send its TLS
    // goodbye through this descriptor.
    struct Closer {
        int fd;
        ~Closer() {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    } closer{sock};
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    int port = 0;
    const std::string address = ::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &size) == 0
                                    ? AddressOf(peer, port)
                                    : "";
    if (!guard.Admit(address)) {
        // A TLS client could not read a plain answer before the handshake, so it is just closed.
        // The socket still blocks here, hence MSG_DONTWAIT: one try, and the worker moves on.
        if (!tls) {
            static const std::string body =
                JsonErrorBody("Busy", "too many connections from this address");
            static const std::string busy =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: "
                "application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            [[maybe_unused]] auto n =
                ::send(sock, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        return;
    }
    // Made only after Admit said yes, so each return below gives back exactly one count.
    struct Leaver {
        ConnectionGuard& guard;
        const std::string& address;
        ~Leaver() { guard.Leave(address); }
    } leaver{guard, address};
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);

    std::unique_ptr<Wire> wire;
    TlsWire* tlsWire = nullptr;
    if (tls) {
        auto t = std::make_unique<TlsWire>(tls, sock);
        if (!t->Made()) return;
        tlsWire = t.get();
        wire = std::move(t);
    } else {
        wire = std::make_unique<PlainWire>(sock);
    }
    DeadlineStream stream(sock, *wire, options, guard);
    const int most = std::max(1, options.keepAliveMaxCount);
    // A later request must begin within the shorter of the keep-alive time and its own deadline:
    // with 5 seconds of keep-alive but a 2 second deadline, the connection goes after 2.
    for (int served = 0; served < most; ++served) {
        // The wait for the request's first byte counts against its deadline too, so a kept-alive
        // connection that says nothing goes as a slow one does.
        ReadPhase phase(guard);
        // Kept alive: the next request must begin within the keep-alive time.
        if (served > 0 && !wire->Pending() &&
            !WaitReady(
                sock, POLLIN,
                std::min(milliseconds(options.keepAliveSeconds * 1000),
                         std::chrono::duration_cast<milliseconds>(phase.deadline - Clock::now())),
                &guard))
            return;
        stream.SetDeadline(phase.deadline);
        // The handshake runs once, on the first request's deadline, so a client stalling in it is
        // dropped like any slow one.
        if (tlsWire && served == 0) {
            for (;;) {
                const auto r = tlsWire->Accept();
                if (r.wait == 0 && r.n == 0) break;
                const auto left =
                    std::chrono::duration_cast<milliseconds>(phase.deadline - Clock::now());
                if (r.wait == 0 || !WaitReady(sock, r.wait, left, &guard)) return;
            }
        }
        // Points at a local of this turn, so it must be cleared before the phase goes out of
        // scope.
        CurrentPhase() = &phase;
        bool closed = false;
        // The library is told when this is the connection's last request: with most = 5, that is
        // the one with served at 4.
        const bool ok = serve(stream, served + 1 == most, closed);
        CurrentPhase() = nullptr;
        if (!ok || closed || phase.closeAfter) return;
    }
}

}  // namespace tumbora::transport::http
