/*
 * Keeps a list of pending notifications, each paired with a delayed call on the device under a
 * name made from the same id. Scheduling and cancelling first drop an earlier pair; when the call
 * comes, the entry leaves the list and goes to the desktop or else to the game. Each outcome is
 * added to a bounded history.
 */
#include "platform/services/LocalNotifications.hpp"

#include <algorithm>

#include "platform/engine/Application.hpp"

namespace tumbora::services {
namespace {

std::string CallName(int id) {
    return "local-notification:" + std::to_string(id);
}

}  // namespace

void LocalNotifications::Schedule(LocalNotification n, double delaySeconds) {
    // A replaced notification leaves no Cancelled record, because Drop writes none.
    Drop(n.id);
    n.fireAt = app_.time() + std::max(0.0, delaySeconds);
    pending_.push_back(n);
    Remember({Record::Kind::Scheduled, n});
    const int id = n.id;
    // A device-wide delayed call: no component owns it, so it outlives scene loads.
    app_.Schedule(nullptr, CallName(id), delaySeconds, -1, [this, id] { Fire(id); });
}

void LocalNotifications::Drop(int id) {
    app_.Cancel(nullptr, CallName(id));
    std::erase_if(pending_, [id](const LocalNotification& n) { return n.id == id; });
}

void LocalNotifications::Cancel(int id) {
    Drop(id);
    // Recorded even when nothing was pending under this id.
    LocalNotification cancelled;
    cancelled.id = id;
    Remember({Record::Kind::Cancelled, cancelled});
}

void LocalNotifications::Remember(Record record) {
    // With 256 records held, the oldest goes before the new one is added, so the size stays at
    // 256.
    if (history_.size() >= kHistory) history_.erase(history_.begin());
    history_.push_back(std::move(record));
}

bool LocalNotifications::IsPending(int id) const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [id](const LocalNotification& n) { return n.id == id; });
}

void LocalNotifications::Fire(int id) {
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [id](const LocalNotification& n) { return n.id == id; });
    if (it == pending_.end()) return;
    // Copied because the erase ends the entry's life. Erasing before the callbacks also lets them
    // schedule the same id again without losing it here.
    const LocalNotification n = *it;
    pending_.erase(it);
    // An unset `deliver` is handled like one that returns false.
    if (deliver && deliver(n)) {
        Remember({Record::Kind::Delivered, n});
        return;
    }
    app_.log().info(
        "no desktop notification service answers: notification {} (\"{}\") shows in "
        "the game",
        n.id, n.message);
    Remember({Record::Kind::ShownInGame, n});
    inGame.Invoke(n);
}

}  // namespace tumbora::services
