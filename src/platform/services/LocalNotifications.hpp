#pragma once
// The device's local notifications: a notification is scheduled under an id to appear after a
// delay, and a pending one is cancelled by its id. At its time it goes to the desktop's
// notification service when one answers (the front end sets `deliver`); otherwise it shows in
// the game (`inGame`, raised on the device's main thread) and the log says so. Everything
// scheduled and cancelled is kept in order, for tests.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Event.hpp"

namespace tumbora::engine {
class Application;
}

namespace tumbora::services {

struct LocalNotification {
    int id = 0;
    std::string title;
    std::string message;
    std::uint32_t colorRgba = 0xFFFFFFFF;
    bool sound = false, vibrate = false, lights = false;
    std::string largeIcon;  // a resource name
    double fireAt = 0;      // device time, seconds
};

class LocalNotifications {
  public:
    // Made for one device; the device outlives it.
    explicit LocalNotifications(engine::Application& app) : app_(app) {}
    LocalNotifications(const LocalNotifications&) = delete;
    LocalNotifications& operator=(const LocalNotifications&) = delete;

    // A notification of the same id still pending is replaced.
    void Schedule(LocalNotification notification, double delaySeconds);
    void Cancel(int id);
    bool IsPending(int id) const;

    // Hands a due notification to the desktop; false when no notification service answered.
    std::function<bool(const LocalNotification&)> deliver;
    engine::Event<const LocalNotification&> inGame;

    struct Record {
        enum class Kind { Scheduled, Cancelled, Delivered, ShownInGame } kind;
        LocalNotification notification;  // only the id for a cancel
    };
    const std::vector<Record>& history() const { return history_; }

    static constexpr std::size_t kHistory = 256;  // the latest records kept

  private:
    void Fire(int id);
    void Drop(int id);
    void Remember(Record record);
    engine::Application& app_;
    std::vector<LocalNotification> pending_;
    std::vector<Record> history_;
};

}  // namespace tumbora::services
