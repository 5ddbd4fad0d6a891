// The free-spin reminder through the desktop's notification service: a session bus of the
// test's own (dbus-daemon) with a notification daemon on it (a small one of the test's, on GDBus,
// that records what it is asked to show), and the same without a daemon.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Application.hpp"
#include "platform/engine/Clock.hpp"
#include "platform/sdl/DesktopNotifications.hpp"
#include "platform/services/LocalNotifications.hpp"

namespace tumbora::menu::testing {
namespace {

// GDBus checks incoming calls against this description and rejects unknown methods or wrong
// argument types itself, so the handler sees only calls of these shapes.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// A notification daemon on the bus at `address`, serving on a thread of its own.
class FakeDaemon {
  public:
    // Returns only when the thread has taken the bus name or failed to connect, so a client
    // created afterwards finds the daemon already there.
    explicit FakeDaemon(const std::string& address) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, false);
        thread_ = std::thread([this, address] {
            // GDBus delivers calls to the context that is the thread's default at registration. It
            // has to be pushed before connecting, or the calls would wait on the global default
            // context, which this thread does not run.
            g_main_context_push_thread_default(context_);
            GError* error = nullptr;
            connection_ = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            if (connection_) {
                GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
                static const GDBusInterfaceVTable vtable{&FakeDaemon::Call, nullptr, nullptr, {}};
                g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                  node->interfaces[0], &vtable, this, nullptr,
                                                  nullptr);
                // The registration holds its own reference to the interface description, so the
                // parsed tree can be released here.
                g_dbus_node_info_unref(node);
                // The name is requested after the object is registered, so a client that sees the
                // name can call the object straight away.
                owner_ = g_bus_own_name_on_connection(connection_, "org.freedesktop.Notifications",
                                                      G_BUS_NAME_OWNER_FLAGS_NONE,
                                                      &FakeDaemon::Owned, nullptr, this, nullptr);
            } else {
                g_error_free(error);
                // Reports the end of start-up by hand, since no name callback will come; without
                // it the constructor would wait forever.
                Owned(nullptr, nullptr, this);
            }
            g_main_loop_run(loop_);
            // The thread that set up the name and the connection also takes them down, once the
            // loop has been told to quit.
            if (owner_) g_bus_unown_name(owner_);
            if (connection_) g_object_unref(connection_);
            g_main_context_pop_thread_default(context_);
        });
        std::unique_lock lock(mutex_);
        // The condition covers both orders: if the thread is ready before this wait begins, the
        // wait returns at once.
        ready_.wait(lock, [this] { return owned_; });
    }
    ~FakeDaemon() {
        g_main_loop_quit(loop_);
        // The thread runs on the loop and the context, so it must be over before either is
        // released.
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    // Hands out a copy made under the lock, because the daemon's thread may add an entry while the
    // test is reading.
    std::vector<std::pair<std::string, std::string>> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    // Runs on the daemon's thread; self carries the object, as a C callback has no this.
    static void Owned(GDBusConnection*, const gchar*, gpointer self) {
        auto* d = static_cast<FakeDaemon*>(self);
        std::lock_guard lock(d->mutex_);
        d->owned_ = true;
        d->ready_.notify_all();
    }
    static void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer self) {
        // Every branch has to answer the invocation once; a call left unanswered would keep the
        // client waiting until its timeout.
        auto* d = static_cast<FakeDaemon*>(self);
        const std::string m = method;
        if (m == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "tumbora-test-daemon", "tests", "1", "1.2"));
        } else if (m == "GetCapabilities") {
            // The ^as format reads a plain array of strings up to the closing null pointer.
            const gchar* caps[] = {"body", "sound", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (m == "Notify") {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            // The &s format lends a pointer into parameters without copying. The strings are valid
            // during this call only, and emplace_back below makes the lasting copies.
            g_variant_get_child(parameters, 0, "&s", &app);
            g_variant_get_child(parameters, 1, "u", &replaces);
            g_variant_get_child(parameters, 2, "&s", &icon);
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            {
                std::lock_guard lock(d->mutex_);
                d->shown_.emplace_back(summary, body);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
        } else {
            // CloseNotification is the one method left, and it returns nothing.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    guint owner_ = 0;
    // Started in the constructor's body, when the mutex and the other members declared after it
    // already exist.
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_;
    // Set when start-up is over, with or without success; guarded by mutex_ like the list below.
    bool owned_ = false;
    std::vector<std::pair<std::string, std::string>> shown_;
};

// A private session bus, gone with the test.
class SessionBus {
  public:
    SessionBus() {
        int fds[2];
        // A failure here or in fork leaves the address empty, which the tests check before going
        // on.
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Ends the bus even if the test process dies without running the destructor; the
            // setting survives exec.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address",
                   fd.c_str(), static_cast<char*>(nullptr));
            // Leaves at once if exec failed, without running the exit handlers and stream flushes
            // copied from the parent.
            _exit(127);
        }
        // The parent's copy of the write end must be closed, or the read below would never see the
        // end of the pipe when the child exits without printing an address.
        close(fds[1]);
        char c = 0;
        // Also serves as the wait for the bus, which prints its address as one line when it
        // starts.
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        close(fds[0]);
    }
    ~SessionBus() {
        // The guard matters: with the initial -1, kill would signal every process this user may
        // signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Collects the child, so no zombie is left and the bus is really gone when the test
            // ends.
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

  private:
    pid_t pid_ = -1;
    std::string address_;
};

services::LocalNotification Reminder() {
    services::LocalNotification n;
    n.id = 1;
    n.title = "Kestrova";
    n.message = "Get your FREE fortune spin!";
    n.colorRgba = 0xFF4444FF;
    n.sound = true;
    return n;
}

TEST(DesktopNotifications, TheReminderGoesToTheDaemonAtItsTime) {
    SessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    // Set before the notification client is created, so that it finds the private bus instead of
    // the user's own.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    FakeDaemon daemon(bus.address());
    sdl::DesktopNotifications desktop("Tumbora tests");
    ASSERT_TRUE(desktop.Available());
    EXPECT_EQ(desktop.serverName(), "tumbora-test-daemon");

    // Three hours of waiting pass in 181 frames, with no real delay.
    engine::VirtualClock clock;
    engine::ApplicationOptions o;
    o.clock = &clock;
    engine::Application app(std::move(o));
    services::LocalNotifications notifications(app);
    // The result tells the scheduler whether the desktop took the reminder; when it is false the
    // reminder is shown in the game, as the next test checks.
    notifications.deliver = [&](const services::LocalNotification& n) {
        return desktop.Show(n.title, n.message, n.colorRgba, n.sound);
    };
    int inGame = 0;
    notifications.inGame.AddListener([&](const services::LocalNotification&) { ++inGame; });
    {
        engine::Application::Scope scope(app);
        notifications.Schedule(Reminder(), 3600);
        notifications.Schedule(Reminder(), 3 * 3600);  // replaces the first
    }
    for (int i = 0; i < 3 * 60 + 1; ++i) {
        clock.Advance(60);
        app.Frame();
        // At i = 178 the clock has advanced 179 minutes, one short of the due time. The first
        // schedule, due at minute 60, would have shown by now had it not been replaced.
        if (i == 3 * 60 - 2) {
            EXPECT_TRUE(daemon.shown().empty()) << "before its time";
        }
    }
    ASSERT_EQ(daemon.shown().size(), 1u);
    EXPECT_EQ(daemon.shown()[0].first, "Kestrova");
    EXPECT_EQ(daemon.shown()[0].second, "Get your FREE fortune spin!");
    EXPECT_EQ(inGame, 0);
    EXPECT_EQ(notifications.history().back().kind,
              services::LocalNotifications::Record::Kind::Delivered);
    // The bus dies with this test, so its address must not stay behind for later ones.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(DesktopNotifications, WithoutADaemonTheReminderShowsInTheGameAndACancelledOneNever) {
    SessionBus bus;  // a bus, but nobody serving notifications on it
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    sdl::DesktopNotifications desktop("Tumbora tests");
    EXPECT_FALSE(desktop.Available());
    // With no server the call reports failure, and that is what sends the reminder to the game.
    EXPECT_FALSE(desktop.Show("t", "m", 0, false));

    engine::VirtualClock clock;
    engine::ApplicationOptions o;
    o.clock = &clock;
    engine::Application app(std::move(o));
    services::LocalNotifications notifications(app);
    notifications.deliver = [&](const services::LocalNotification& n) {
        return desktop.Show(n.title, n.message, n.colorRgba, n.sound);
    };
    std::vector<std::string> inGame;
    notifications.inGame.AddListener(
        [&](const services::LocalNotification& n) { inGame.push_back(n.message); });
    {
        engine::Application::Scope scope(app);
        notifications.Schedule(Reminder(), 10);
        auto other = Reminder();
        other.id = 2;
        // Due at five seconds, before the other, so it would appear first if the cancel had no
        // effect.
        notifications.Schedule(other, 5);
        notifications.Cancel(2);
    }
    // Eleven seconds take the clock past both due times.
    for (int i = 0; i < 11; ++i) {
        clock.Advance(1);
        app.Frame();
    }
    // Both reminders carry the same text, so it is the single entry that shows the cancelled one
    // stayed away.
    EXPECT_EQ(inGame, std::vector<std::string>{"Get your FREE fortune spin!"});
    EXPECT_FALSE(notifications.IsPending(1));
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace tumbora::menu::testing
