#pragma once
// Request/response exchanges, the shape of the back-end and the realtime database: a method, a
// path and a JSON body go out; a status and a body come back. Over the real network this is HTTP;
// in the simulation it rides a byte link of the in-memory network. Clients are written once
// against RequestChannel, servers once against RequestHandler.
#include <functional>
#include <string>

namespace tumbora::transport {

struct Request {
    std::string method;  // "POST", "GET", "PUT"
    std::string path;    // "/api/LoginWithCustomID", "/db/Users/0123456789ABCDEF"
    std::string body;    // JSON text, possibly empty
    std::string peer;  // the caller's address as the server sees it (filled in by the server side)
};

struct Response {
    int status = 0;     // HTTP status; 0 when no answer came (link down, time-out)
    std::string body;   // JSON text
    std::string error;  // what went wrong when status is 0
};

class RequestChannel {
  public:
    virtual ~RequestChannel() = default;
    // Sends a request; `done` is called exactly once with the answer. It may be called on any
    // thread: a client hands it to its device's inbox.
    virtual void Send(Request request, std::function<void(Response)> done) = 0;
};

class RequestHandler {
  public:
    virtual ~RequestHandler() = default;
    // Answers a request; `reply` is called exactly once, possibly later and on another thread.
    virtual void Handle(const Request& request, std::function<void(Response)> reply) = 0;
};

}  // namespace tumbora::transport
