/*
 * Runs HTTP requests one at a time on a worker thread that the channel owns. Send puts a request
 * and its callback on a queue shared under mutex_, and Run takes them off in order and calls back
 * with the answer, or with an error at status 0. Callbacks run outside the lock: on the worker for
 * requests it took, on the sender's thread when the queue is full, and on the destroying thread
 * for those left over.
 */
#include "platform/transport/HttpChannel.hpp"

#include <httplib.h>

#include <cmath>
#include <future>

#include "platform/transport/UdpHost.hpp"

namespace tumbora::transport {

HttpRequestChannel::HttpRequestChannel(std::string address, HttpChannelOptions options)
    : options_(options) {
    // Done before the thread starts, because Run reads the host, port and valid_ without the lock.
    valid_ = ParseHostPort(address, host_, port_);
    thread_ = std::thread([this] { Run(); });
}

HttpRequestChannel::~HttpRequestChannel() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // The worker is joined, so the queue needs no lock here; a request already under way was
    // finished first.
    for (auto& p : queue_)
        p.done({0, {}, "channel closed"});
}

void HttpRequestChannel::Send(Request request, std::function<void(Response)> done) {
    {
        std::lock_guard lock(mutex_);
        if (!stop_ && queue_.size() < options_.maxQueued) {
            queue_.push_back({std::move(request), std::move(done)});
            wake_.notify_one();
            return;
        }
    }
    done({0, {}, "too many requests waiting"});
}

namespace {

void SetTimeout(httplib::Client& client, double seconds, bool connect) {
    const auto sec = static_cast<time_t>(seconds);
    // The fraction goes over in microseconds: 2.5 seconds gives sec 2 and usec 500000.
    const auto usec = static_cast<time_t>(std::lround((seconds - static_cast<double>(sec)) * 1e6));
    if (connect) {
        client.set_connection_timeout(sec, usec);
    } else {
        client.set_read_timeout(sec, usec);
        client.set_write_timeout(sec, usec);
    }
}

}  // namespace

void HttpRequestChannel::Run() {
    std::unique_ptr<httplib::Client> client;
    if (valid_) {
        client = std::make_unique<httplib::Client>(host_, port_);
        client->set_keep_alive(true);
        SetTimeout(*client, options_.connectTimeoutSeconds, true);
        SetTimeout(*client, options_.readTimeoutSeconds, false);
    }
    for (;;) {
        Pending p;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            // Stop is checked before the queue, so requests still waiting are left for the
            // destructor to answer.
            if (stop_) return;
            p = std::move(queue_.front());
            queue_.pop_front();
        }
        Response response;
        if (!client) {
            response.error = "not a host:port address";
        } else {
            httplib::Result r =
                p.request.method == "GET" ? client->Get(p.request.path)
                : p.request.method == "PUT"
                    ? client->Put(p.request.path, p.request.body, "application/json")
                    : client->Post(p.request.path, p.request.body, "application/json");
            if (!r) {
                response.error = httplib::to_string(r.error());
            } else if (r->body.size() > options_.maxResponseBytes) {
                response.error = "the answer is too large";
            } else {
                response.status = r->status;
                response.body = std::move(r->body);
            }
        }
        p.done(std::move(response));
    }
}

Response HttpGet(const std::string& address, const std::string& path, HttpChannelOptions options) {
    auto done = std::make_shared<std::promise<Response>>();
    auto answer = done->get_future();
    HttpRequestChannel channel(address, options);
    // The promise is shared because std::function needs a callable that can be copied.
    channel.Send({"GET", path, {}, {}}, [done](Response r) { done->set_value(std::move(r)); });
    return answer.get();  // comes within the channel's time-outs
}

}  // namespace tumbora::transport
