/*
 * Shows notifications through libnotify. The first call to Show or Available starts the library
 * and asks the daemon who it is; asked_ and available_ then keep the outcome for the object's
 * life, so a daemon that starts later goes unnoticed. The destructor shuts the library down only
 * if that first attempt succeeded.
 */
#include "platform/sdl/DesktopNotifications.hpp"

#include <libnotify/notify.h>

#include <cstdio>
#include <cstdlib>

namespace tumbora::sdl {

DesktopNotifications::DesktopNotifications(std::string appName) : appName_(std::move(appName)) {}

DesktopNotifications::~DesktopNotifications() {
    if (available_) notify_uninit();
}

bool DesktopNotifications::Available() {
    if (asked_) return available_;
    // Set before the attempt, so that a failed one is not repeated at each notification.
    asked_ = true;
    // Without a session bus libnotify would try to start one; there is nothing to reach then.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
    if (!notify_init(appName_.c_str())) return false;
    char *name = nullptr, *vendor = nullptr, *version = nullptr, *protocolVersion = nullptr;
    if (!notify_get_server_info(&name, &vendor, &version, &protocolVersion)) {
        // Undone here because available_ stays false and the destructor will therefore skip it.
        notify_uninit();
        return false;
    }
    serverName_ = name ? name : "";
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(protocolVersion);
    available_ = true;
    return true;
}

bool DesktopNotifications::Show(const std::string& title, const std::string& message, unsigned rgba,
                                bool sound) {
    if (!Available()) return false;
    NotifyNotification* n = notify_notification_new(title.c_str(), message.c_str(), nullptr);
    char colour[8];
    // The lowest byte, alpha, is shifted out: 0x3366CCFF becomes "#3366CC", seven characters that
    // fill the buffer with the terminator.
    std::snprintf(colour, sizeof colour, "#%06X", (rgba >> 8) & 0xFFFFFF);
    notify_notification_set_hint(n, "x-tumbora-colour", g_variant_new_string(colour));
    if (sound)
        notify_notification_set_hint(n, "sound-name", g_variant_new_string("message-new-instant"));
    notify_notification_set_urgency(n, NOTIFY_URGENCY_NORMAL);
    GError* error = nullptr;
    const bool shown = notify_notification_show(n, &error);
    if (error) g_error_free(error);
    g_object_unref(G_OBJECT(n));
    return shown;
}

}  // namespace tumbora::sdl
