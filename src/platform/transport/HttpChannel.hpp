#pragma once
// The client side of request/response exchanges over HTTP: requests go out one after another
// on a worker thread over one kept-alive connection, in the order they were sent, and each
// answer is handed to its `done` on that thread (a client posts it to its device's inbox).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/transport/RequestChannel.hpp"

namespace tumbora::transport {

struct HttpChannelOptions {
    double connectTimeoutSeconds = 3;
    double readTimeoutSeconds = 3;  // the back-end's request time-out
    std::size_t maxQueued = 1000;   // requests waiting; more are answered at once with an error
    std::size_t maxResponseBytes = 8 << 20;
};

class HttpRequestChannel final : public RequestChannel {
  public:
    // `address` is "host:port". Requests to an address that is not one fail with status 0.
    explicit HttpRequestChannel(std::string address, HttpChannelOptions options = {});
    // Requests still waiting are answered with status 0 ("channel closed").
    ~HttpRequestChannel() override;

    void Send(Request request, std::function<void(Response)> done) override;

  private:
    struct Pending {
        Request request;
        std::function<void(Response)> done;
    };
    void Run();

    std::string host_;
    std::uint16_t port_ = 0;
    bool valid_ = false;
    HttpChannelOptions options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    bool stop_ = false;
    std::thread thread_;
};

// One GET on a channel of its own, waited for: for programs and tools that ask a server one
// thing before they start. Status 0 when no answer came (the channel's time-outs apply).
Response HttpGet(const std::string& address, const std::string& path,
                 HttpChannelOptions options = {});

}  // namespace tumbora::transport
