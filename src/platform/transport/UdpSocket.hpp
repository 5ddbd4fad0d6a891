#pragma once
// The socket under a UDP host: one non-blocking IPv4 datagram socket, written and read a batch
// of datagrams per system call (sendmmsg, recvmmsg). Only the host's network thread uses it; its
// counters may be read from any thread.
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/transport/UdpDatagram.hpp"

namespace tumbora::transport::udp {

// A numeric IPv4 address or a name that resolves; false otherwise.
bool Resolve(const std::string& host, std::uint16_t port, sockaddr_in& out);
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b);
std::string AddressText(const sockaddr_in& a);

class DatagramSocket {
  public:
    static constexpr std::size_t kBatch = 64;  // datagrams per recvmmsg / sendmmsg

    // Binds bindAddress:port, or any free port for a client when `bindAddress` is empty;
    // `bufferBytes` sizes both kernel buffers (0 keeps the system's); `forceBuffers` takes them
    // past net.core.rmem_max / wmem_max when the process may (CAP_NET_ADMIN), and falls back to
    // the capped size when it may not. Throws std::runtime_error.
    DatagramSocket(const std::string& bindAddress, std::uint16_t port, int bufferBytes,
                   bool forceBuffers = false);
    ~DatagramSocket();
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    int fd() const { return fd_; }
    std::uint16_t Port() const { return port_; }  // the one bound

    // A datagram to `to`: write at most kMaxDatagramBytes at the pointer, then Commit its
    // length. A full batch is sent first.
    std::uint8_t* NewDatagram(const sockaddr_in& to);
    void Commit(std::size_t length);
    // Sends what was committed. What the kernel refuses (its buffer full, the network down) is
    // lost, as on any network: the links send it again.
    void Flush();

    // Reads what waits, up to a batch: the number read. Datagram i is At(i), from From(i), when
    // it came whole from an IPv4 address.
    std::size_t Receive();
    bool Whole(std::size_t i) const;
    std::string_view At(std::size_t i) const;
    const sockaddr_in& From(std::size_t i) const { return inFrom_[i]; }

    std::uint64_t Sent() const { return sent_.load(); }
    std::uint64_t Received() const { return received_.load(); }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<std::uint64_t> sent_{0}, received_{0};

    std::array<std::array<std::uint8_t, kMaxDatagramBytes>, kBatch> outData_{};
    std::array<sockaddr_in, kBatch> outTo_{};
    std::array<iovec, kBatch> outIov_{};
    std::array<mmsghdr, kBatch> outMsg_{};
    std::size_t outCount_ = 0;

    std::array<std::array<std::uint8_t, 2048>, kBatch> inData_{};
    std::array<sockaddr_in, kBatch> inFrom_{};
    std::array<iovec, kBatch> inIov_{};
    std::array<mmsghdr, kBatch> inMsg_{};
};

}  // namespace tumbora::transport::udp
