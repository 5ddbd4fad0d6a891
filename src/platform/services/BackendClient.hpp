#pragma once
// The hosted back-end as the game's components call it. A device finds its client through
// `app.Service<BackendClient>()`.
//
// Every request is sent at once and never waited for. Exactly one of its two callbacks runs
// later, on the main thread of the device that sent the request (delivered through that
// device's inbox between frames), never inside the call itself, so a caller may finish its own
// bookkeeping after sending.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tumbora::services {

// Why a call failed: a stable error name that code can compare and logs can show, and a text
// for people.
struct BackendError {
    std::string code;
    std::string message;
};

// One player's user data as read: key -> value.
using UserData = std::map<std::string, std::string>;

// Keys to write, in the order the caller built them. When a key appears twice the later value
// is the one written.
using UserDataChanges = std::vector<std::pair<std::string, std::string>>;

// Who may read written keys. The game always writes public data, since other players' devices
// read names, avatars and statistics from it.
enum class UserDataPermission { Public, Private };

class BackendClient {
public:
    using ErrorCallback = std::function<void(const BackendError&)>;

    virtual ~BackendClient() = default;

    // The public user data of the player with back-end id `playFabId`.
    virtual void GetUserData(const std::string& playFabId,
                             std::function<void(const UserData&)> onSuccess,
                             ErrorCallback onError) = 0;

    // Writes keys of the logged-in player's user data. Keys not named keep their values.
    virtual void UpdateUserData(const UserDataChanges& data, UserDataPermission permission,
                                std::function<void()> onSuccess, ErrorCallback onError) = 0;
};

}  // namespace tumbora::services
