#pragma once
// The desktop's notification service (freedesktop notifications over D-Bus, through libnotify).
// Whether a notification daemon answers is asked once, at the first notification; without one
// every Show returns false and the caller shows the notification its own way.
#include <string>

namespace tumbora::sdl {

class DesktopNotifications {
  public:
    explicit DesktopNotifications(std::string appName);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Whether a notification daemon answers on the session bus.
    bool Available();
    // Shows a notification now; false when no daemon took it. `rgba` is its accent colour.
    bool Show(const std::string& title, const std::string& message, unsigned rgba, bool sound);
    // The daemon's name, once one answered.
    const std::string& serverName() const { return serverName_; }

  private:
    std::string appName_;
    bool asked_ = false;
    bool available_ = false;
    std::string serverName_;
};

}  // namespace tumbora::sdl
