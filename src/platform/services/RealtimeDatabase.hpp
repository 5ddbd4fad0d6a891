#pragma once
// The hosted realtime database as the game's components call it: a JSON tree in which a node is
// read with its children and written as raw JSON. A player may write only under
// "Users/<own back-end id>", where the game keeps the player's directory record. Requests carry
// the player's id and realtime token (SetCredentials); results reach `done` on the device's
// main thread, through its inbox, never inside the request.
#include <cstddef>
#include <functional>
#include <string>

namespace tumbora::services {

struct DatabaseReadResult {
    bool IsFaulted = false;
    std::string Error;              // "<code>: <message>" when faulted
    std::string Json = "null";      // the node with its children; "null" when nothing is there
    std::size_t ChildrenCount = 0;  // entries of an object node; 0 for anything else
};

struct DatabaseWriteResult {
    bool IsFaulted = false;
    std::string Error;
};

class RealtimeDatabase {
  public:
    virtual ~RealtimeDatabase() = default;

    virtual void SetCredentials(const std::string& userId, const std::string& token) = 0;
    // `path` is keys joined by '/': "Users/0123456789ABCDEF".
    virtual void GetValue(const std::string& path,
                          std::function<void(const DatabaseReadResult&)> done) = 0;
    // Replaces the node at `path` with `json` (null or {} removes it).
    virtual void SetRawJsonValue(const std::string& path, const std::string& json,
                                 std::function<void(const DatabaseWriteResult&)> done) = 0;
};

}  // namespace tumbora::services
