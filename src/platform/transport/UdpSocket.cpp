/*
 * Sends and receives UDP datagrams in batches through fixed arrays, where slot i of the data,
 * address, iovec and message arrays describes one datagram. On the way out, NewDatagram lends a
 * slot, Commit claims it, and Flush hands the claimed slots to the kernel and empties the batch.
 * On the way in, Receive refills the slots from the start, so views from At and addresses from
 * From hold only until the next Receive.
 */
#include "platform/transport/UdpSocket.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tumbora::transport::udp {

bool Resolve(const std::string& host, std::uint16_t port, sockaddr_in& out) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    // Family and port are already set in `out` at this point, even when the result is false.
    if (host.empty()) return false;
    // A numeric address is taken directly, sparing a name lookup, which can block.
    if (::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    // Only the first address found is used; the hints limit the list to IPv4, which makes the cast
    // valid.
    out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

// Both fields stay in network byte order, which is enough for equality.
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

std::string AddressText(const sockaddr_in& a) {
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

DatagramSocket::DatagramSocket(const std::string& bindAddress, std::uint16_t port, int bufferBytes,
                               bool forceBuffers) {
    const bool listening = !bindAddress.empty();
    // Left zeroed for a client, which binds to any address and port 0, letting the kernel choose
    // the port.
    sockaddr_in bind{};
    bind.sin_family = AF_INET;
    if (listening && !Resolve(bindAddress, port, bind))
        throw std::runtime_error("cannot resolve bind address '" + bindAddress + "'");
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("cannot open a UDP socket");
    if (bufferBytes > 0) {
        // Tries the forced option only when asked, and the capped one if that was skipped or
        // failed. A refusal of both is ignored, leaving the buffer as it was.
        auto size = [&](int forced, int capped) {
            if (!forceBuffers ||
                ::setsockopt(fd_, SOL_SOCKET, forced, &bufferBytes, sizeof bufferBytes) != 0)
                ::setsockopt(fd_, SOL_SOCKET, capped, &bufferBytes, sizeof bufferBytes);
        };
        size(SO_RCVBUFFORCE, SO_RCVBUF);
        size(SO_SNDBUFFORCE, SO_SNDBUF);
    }
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&bind), sizeof bind) != 0) {
        ::close(fd_);
        // The destructor does not run when a constructor throws, hence the close just before.
        throw std::runtime_error(listening
                                     ? "cannot bind UDP " + bindAddress + ":" + std::to_string(port)
                                     : std::string("cannot open a UDP socket"));
    }
    // Asks for the bound address, since with port 0 the number is known only now.
    sockaddr_in actual{};
    socklen_t length = sizeof actual;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&actual), &length);
    port_ = ntohs(actual.sin_port);
}

DatagramSocket::~DatagramSocket() {
    ::close(fd_);
}

std::uint8_t* DatagramSocket::NewDatagram(const sockaddr_in& to) {
    // Makes room before lending a slot. outCount_ moves only in Commit, so a second call without
    // one returns the same slot and overwrites its address.
    if (outCount_ == kBatch) Flush();
    outTo_[outCount_] = to;
    return outData_[outCount_].data();
}

void DatagramSocket::Commit(std::size_t length) {
    outIov_[outCount_].iov_base = outData_[outCount_].data();
    outIov_[outCount_].iov_len = length;
    ++outCount_;
}

void DatagramSocket::Flush() {
    std::size_t done = 0;
    // sendmmsg may take fewer than offered: if 6 of 10 go, the next round starts at slot 6.
    while (done < outCount_) {
        for (std::size_t i = done; i < outCount_; ++i) {
            outMsg_[i].msg_hdr.msg_name = &outTo_[i];
            outMsg_[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            outMsg_[i].msg_hdr.msg_iov = &outIov_[i];
            outMsg_[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = ::sendmmsg(fd_, &outMsg_[done], static_cast<unsigned>(outCount_ - done), 0);
        if (n <= 0) {
            // An interrupted call sent nothing and is repeated; any other error drops the rest of
            // the batch.
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Counts just what the kernel accepted, not what was committed.
    sent_ += done;
    outCount_ = 0;
}

std::size_t DatagramSocket::Receive() {
    for (std::size_t i = 0; i < kBatch; ++i) {
        inIov_[i] = {inData_[i].data(), inData_[i].size()};
        // Reset each time because the kernel overwrites the name length, flags and message length.
        std::memset(&inMsg_[i], 0, sizeof inMsg_[i]);
        inMsg_[i].msg_hdr.msg_name = &inFrom_[i];
        inMsg_[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        inMsg_[i].msg_hdr.msg_iov = &inIov_[i];
        inMsg_[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::recvmmsg(fd_, inMsg_.data(), kBatch, MSG_DONTWAIT, nullptr);
    // Nothing waiting and an error both read as 0.
    if (n <= 0) return 0;
    received_ += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
}

bool DatagramSocket::Whole(std::size_t i) const {
    // MSG_TRUNC marks a datagram longer than its slot, whose tail is lost.
    return inMsg_[i].msg_hdr.msg_namelen == sizeof(sockaddr_in) &&
           !(inMsg_[i].msg_hdr.msg_flags & MSG_TRUNC);
}

std::string_view DatagramSocket::At(std::size_t i) const {
    return {reinterpret_cast<const char*>(inData_[i].data()), inMsg_[i].msg_len};
}

}  // namespace tumbora::transport::udp
