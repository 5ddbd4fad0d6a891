/*
 * Runs UDP links on one network thread and lets other threads drive them through queues. Public
 * calls append commands under commandsMutex and wake the thread through an eventfd. Run swaps the
 * whole queue out, hands it to the link engine, reads the socket, runs the timers that are due,
 * flushes, and publishes the raised events under eventsMutex. The user's callback then signals
 * that Drain has something to move out. Flags and link counters used by both sides are atomics in
 * HostShared. The constructor starts the thread last, and Halt joins it before Impl is destroyed.
 */
#include "platform/transport/UdpHost.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/transport/UdpLinkEngine.hpp"

namespace tumbora::transport {

using udp::Micros;

bool ParseHostPort(std::string_view address, std::string& host, std::uint16_t& port) {
    const auto colon = address.rfind(':');
    // The last colon splits the text, so "a:b:80" gives host "a:b". A missing colon, an empty host
    // (":80") and an empty port ("host:") are refused.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size()) return false;
    const auto digits = address.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "80x" stops the parse before the end, "99999999999" overflows into an error, and 0 and 65536
    // are out of range. The outputs stay untouched on failure.
    if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535)
        return false;
    host = std::string(address.substr(0, colon));
    port = static_cast<std::uint16_t>(value);
    return true;
}

// The network thread and what it shares with the users' threads: their commands, queued under
// one lock and taken in bulk every pass, and the events it raised, handed back the same way.
struct UdpHost::Impl {
    // Times on the links are never 0, which their state takes as "never".
    static constexpr Micros kClockStartUs = 1'000'000;

    Impl(const UdpHostOptions& options)
        : clock(options.clock ? options.clock : std::make_shared<engine::RealClock>()),
          socket(options.bindAddress, options.port, options.socketBufferBytes,
                 options.forceSocketBuffer),
          engine(options, shared, socket, Now()) {
        // Non-blocking, so a read with no wake pending returns at once instead of stalling the
        // network thread.
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~Impl() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Seconds to microseconds, shifted by the start value: a clock at 2.5 s gives 3'500'000.
    Micros Now() const { return kClockStartUs + static_cast<Micros>(clock->Now() * 1e6); }

    void Queue(udp::Command command) {
        std::lock_guard lock(commandsMutex);
        commands.push_back(std::move(command));
    }

    // On the network thread: everything the users asked since the last time, in order.
    void ApplyCommands(Micros now) {
        {
            // The lock is held for a swap, not for the work. running is empty here, so users go on
            // filling an empty vector, and both buffers keep their capacity from pass to pass.
            std::lock_guard lock(commandsMutex);
            running.swap(commands);
        }
        for (auto& c : running)
            engine.Apply(c, now);
        running.clear();
        // Comes after the queue, so messages sent before CloseAll reach their links before those
        // are closed.
        engine.ApplyCloseAll();
    }

    // On the network thread: the links that ended go, and the users get what happened.
    bool Publish() {
        engine.Reap();
        if (!engine.HasEvents()) return false;
        std::lock_guard lock(eventsMutex);
        engine.TakeEvents(events);
        return true;
    }

    // Declaration order matters: Now() needs the clock while the engine is being built, and the
    // engine keeps references to socket and shared, so these stand before it and outlive it.
    std::shared_ptr<const engine::Clock> clock;
    udp::DatagramSocket socket;
    udp::HostShared shared;
    udp::LinkEngine engine;  // the network thread's alone
    int wakeFd = -1;
    // True while a wake is already on its way, which lets further wakes skip the system call.
    std::atomic<bool> woken{false};
    std::atomic<bool> stop{false};

    std::mutex commandsMutex;
    std::vector<udp::Command> commands;
    std::vector<udp::Command> running;  // the network thread's
    std::mutex eventsMutex;
    std::vector<Event> events;
    std::thread thread;
};

UdpHost::UdpHost(UdpHostOptions options, std::function<void()> onEvents)
    : options_(std::move(options)),
      onEvents_(std::move(onEvents)),
      impl_(std::make_unique<Impl>(options_)) {
    // Set before the thread starts, because Run reads port_ for the thread's name.
    if (!options_.bindAddress.empty()) port_ = impl_->socket.Port();
    impl_->thread = std::thread([this] { Run(); });
}

UdpHost::~UdpHost() {
    Halt();
}

void UdpHost::Halt() {
    // Set before the wake, so the thread finds it once it leaves poll. The joinable check lets the
    // destructor call Halt again after an explicit one.
    impl_->stop = true;
    Wake();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void UdpHost::Wake() {
    // A hundred sends between two passes cost one write: the first turns the flag on and the
    // others find it set. Callers queue their command before waking, so the pass that clears the
    // flag also takes that command.
    if (!impl_->woken.exchange(true)) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(impl_->wakeFd, &one, sizeof one);
    }
}

UdpHost::LinkId UdpHost::Connect(std::string_view address) {
    std::string host;
    std::uint16_t port = 0;
    if (!ParseHostPort(address, host, port)) return 0;
    const LinkId id = impl_->shared.nextLink++;
    // Counted before it is queued: the network thread lowers this unsigned count once it has
    // applied the command, and doing so first would wrap it below zero.
    ++impl_->shared.connectsQueued;
    impl_->Queue(udp::ConnectCommand{id, std::string(address)});
    Wake();
    return id;
}

void UdpHost::Send(LinkId link, std::string_view bytes) {
    impl_->Queue(udp::SendCommand{link, std::string(bytes)});
    Wake();
}

// Moves the strings out and leaves the caller's vector empty with its capacity, ready for the next
// batch. The single lock also keeps the batch contiguous in the queue.
void UdpHost::SendBatch(std::vector<std::pair<LinkId, std::string>>& messages) {
    if (messages.empty()) return;
    {
        std::lock_guard lock(impl_->commandsMutex);
        for (auto& [link, bytes] : messages)
            impl_->commands.push_back(udp::SendCommand{link, std::move(bytes)});
    }
    messages.clear();
    Wake();
}

void UdpHost::SendShared(std::vector<SharedMessage>& messages) {
    if (messages.empty()) return;
    {
        std::lock_guard lock(impl_->commandsMutex);
        for (auto& m : messages) {
            // A message without receivers is not queued, though it is still cleared from the
            // caller's vector.
            if (m.links.empty()) continue;
            impl_->commands.push_back(
                udp::SendSharedCommand{std::move(m.links), std::move(m.bytes)});
        }
    }
    messages.clear();
    Wake();
}

void UdpHost::SendUnreliable(LinkId link, std::string_view bytes) {
    impl_->Queue(udp::SendUnreliableCommand{link, std::string(bytes)});
    Wake();
}

void UdpHost::SendUnreliableBatch(std::vector<std::pair<LinkId, std::string>>& messages) {
    if (messages.empty()) return;
    {
        std::lock_guard lock(impl_->commandsMutex);
        for (auto& [link, bytes] : messages)
            impl_->commands.push_back(udp::SendUnreliableCommand{link, std::move(bytes)});
    }
    messages.clear();
    Wake();
}

void UdpHost::Close(LinkId link) {
    impl_->Queue(udp::CloseCommand{link});
    Wake();
}

void UdpHost::Trust(LinkId link) {
    impl_->Queue(udp::TrustCommand{link});
    Wake();
}

void UdpHost::StopAccepting() {
    impl_->shared.accepting = false;
}

// Asks for the close and then watches openLinks fall, looking again every 5 ms. A timeout of 200
// sets the deadline 200'000 us ahead on the host's clock; links still open then are left as they
// are.
void UdpHost::CloseAll(int timeoutMs) {
    impl_->shared.accepting = false;
    impl_->shared.closingAll = true;
    Wake();
    const Micros end = impl_->Now() + Micros{timeoutMs} * 1000;
    while (impl_->shared.openLinks.load() > 0 && impl_->Now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void UdpHost::Drain(std::vector<Event>& out) {
    std::lock_guard lock(impl_->eventsMutex);
    // An empty vector is exchanged for the full one without moving single events, and its capacity
    // serves the next ones. Otherwise events are appended, so what the caller already holds stays
    // first.
    if (out.empty()) {
        out.swap(impl_->events);
    } else {
        for (auto& e : impl_->events)
            out.push_back(std::move(e));
        impl_->events.clear();
    }
}

std::size_t UdpHost::OpenLinks() const {
    // Queued first: a connect taken meanwhile is counted among the open links before it leaves
    // the queue, so the sum never misses it.
    const std::size_t queued = impl_->shared.connectsQueued.load();
    return queued + impl_->shared.openLinks.load();
}
std::uint64_t UdpHost::DatagramsRefused() const {
    return impl_->shared.datagramsRefused.load();
}

std::string UdpHost::LinkPublicKey() const {
    return impl_->engine.PublicKey();
}

std::uint64_t UdpHost::DatagramsIn() const {
    return impl_->socket.Received();
}
std::uint64_t UdpHost::DatagramsOut() const {
    return impl_->socket.Sent();
}
std::uint64_t UdpHost::Resends() const {
    return impl_->shared.resends.load();
}
std::uint64_t UdpHost::UnreliableSent() const {
    return impl_->shared.unreliableSent.load();
}
std::uint64_t UdpHost::UnreliableDropped() const {
    return impl_->shared.unreliableDropped.load();
}
std::uint64_t UdpHost::UnreliableReceived() const {
    return impl_->shared.unreliableReceived.load();
}
std::uint64_t UdpHost::UnreliableLost() const {
    return impl_->shared.unreliableLost.load();
}
std::uint64_t UdpHost::HandshakesShed() const {
    return impl_->shared.handshakesShed.load();
}
std::uint64_t UdpHost::UntrustedRefused() const {
    return impl_->shared.untrustedRefused.load();
}

// Linux limits a thread name to 15 characters; "udp:65535" takes 9 and "udp-client" 10.
void UdpHost::Run() {
    // Named for the tools that show threads (top -H, /proc/<pid>/task).
    const std::string name =
        port_ != 0 ? "udp:" + std::to_string(port_) : std::string("udp-client");
    ::pthread_setname_np(::pthread_self(), name.c_str());
    Impl& m = *impl_;
    const Micros minPass = options_.minPassIntervalUs;
    Micros nextSweep = m.Now() + udp::kSweepUs;
    // Reads the eventfd before clearing woken. The other way round, a wake arriving in between
    // would have its write consumed while the flag stayed set, and later wakes would then skip
    // theirs.
    auto takeWake = [&] {
        std::uint64_t n;
        [[maybe_unused]] auto r = ::read(m.wakeFd, &n, sizeof n);
        m.woken = false;
    };
    // The callback runs after Publish has released eventsMutex, so it may call Drain itself
    // without deadlock.
    auto publish = [&] {
        if (m.Publish() && onEvents_) onEvents_();
    };
    while (!m.stop) {
        const Micros untilSweep = std::max<Micros>(0, nextSweep - m.Now());
        // Rounded up to whole milliseconds: 1 us left waits 1 ms, where rounding down to 0 would
        // spin until the sweep is due.
        const int wait =
            std::min<int>(options_.pollIntervalMs, static_cast<int>((untilSweep + 999) / 1000));
        pollfd fds[2] = {{m.socket.fd(), POLLIN, 0}, {m.wakeFd, POLLIN, 0}};
        ::poll(fds, 2, wait);
        // Measured from the end of the wait, so time spent idle in poll does not shorten the gap
        // between full passes.
        const Micros passEnd = m.Now() + minPass;
        if (fds[1].revents & POLLIN)
            takeWake();
        else
            m.woken = false;
        // Commands go first, so their data and the acknowledgements for what Receive reads can
        // leave in the same flush. The time is read again afterwards because receiving may have
        // taken a while.
        Micros now = m.Now();
        m.ApplyCommands(now);
        m.engine.Receive(now);
        now = m.Now();
        if (now >= nextSweep) {
            m.engine.Sweep(now);
            nextSweep = now + udp::kSweepUs;
        }
        // Flushing precedes publishing because publishing reaps the ended links, which the dirty
        // list may still point to.
        m.engine.FlushDirty(now);
        publish();
        // Until the next full pass, what arrives waits in the socket to be read in bulk; what
        // the user hands over (a room core's answers to this pass) goes out at once.
        while (minPass > 0 && !m.stop) {
            // Only the eventfd is watched here, with neither Receive nor Sweep. A timeout or an
            // interrupted wait leads on to the next full pass.
            const Micros left = passEnd - m.Now();
            if (left <= 0) break;
            // ppoll takes nanoseconds, so a remainder below a millisecond is kept: 1'500 us
            // becomes 0 s and 1'500'000 ns.
            const timespec timeout{static_cast<time_t>(left / 1'000'000),
                                   static_cast<long>(left % 1'000'000) * 1000};
            pollfd wake{m.wakeFd, POLLIN, 0};
            if (::ppoll(&wake, 1, &timeout, nullptr) <= 0) break;
            takeWake();
            now = m.Now();
            m.ApplyCommands(now);
            m.engine.FlushDirty(now);
            publish();
        }
    }
}

}  // namespace tumbora::transport
