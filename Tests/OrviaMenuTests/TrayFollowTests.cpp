// The whole application under a real X server and a private session bus: it
// starts before the desktop's tray, as an autostart entry does at login, and
// moves into the tray when a StatusNotifierItem watcher appears, and out of
// it when the watcher goes.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/Eventually.hpp"

namespace orvia {
namespace {

namespace fs = std::filesystem;
using testing::eventually;

constexpr int kWait = int(testing::patience.count());

/// The first line a child prints, within the shared patience.
std::string firstLine(QProcess& process) {
    std::string line;
    eventually([&] {
        process.waitForReadyRead(50);
        if (!process.canReadLine()) return false;
        line = process.readLine().trimmed().toStdString();
        return true;
    });
    return line;
}

/// Whether a top-level window of the application is mapped on `display`.
class Screen {
public:
    explicit Screen(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {}
    ~Screen() { xcb_disconnect(connection_); }
    bool usable() const { return xcb_connection_has_error(connection_) == 0; }

    bool applicationWindowShown() {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr), &std::free);
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> title(
                xcb_get_property_reply(connection_,
                                       xcb_get_property(connection_, 0, children[i], XCB_ATOM_WM_NAME,
                                                        XCB_ATOM_STRING, 0, 64),
                                       nullptr),
                &std::free);
            if (!title || std::string(static_cast<const char*>(xcb_get_property_value(title.get())),
                                      size_t(xcb_get_property_value_length(title.get()))) != "Orvia")
                continue;
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, children[i]),
                                                nullptr),
                &std::free);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) return true;
        }
        return false;
    }

    /// Becomes an XEmbed tray: owns the screen's tray selection and says so
    /// to the clients, as a panel's tray does when it starts. Nothing is
    /// ever docked; the application only needs to see a tray there.
    void startXEmbedTray() {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        tray_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, tray_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(connection_, tray_, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen->root;
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = tray_;
        xcb_send_event(connection_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&manager));
        xcb_flush(connection_);
    }
    /// The tray's panel ends: its window, and so the selection, goes.
    void stopXEmbedTray() {
        xcb_destroy_window(connection_, tray_);
        xcb_flush(connection_);
    }

private:
    xcb_atom_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t* connection_;
    xcb_window_t tray_ = XCB_NONE;
};

class TrayFollowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/dbus-daemon", "/usr/bin/python3"})
            if (::access(program, X_OK) != 0) GTEST_SKIP() << "needs " << program;
        if (QProcess::execute("/usr/bin/python3", {"-c", "import dbus, gi"}) != 0)
            GTEST_SKIP() << "needs python3-dbus and python3-gi";

        start(display_, "/usr/bin/Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        displayName_ = ":" + firstLine(display_);
        ASSERT_NE(displayName_, ":");
        const std::string address = "unix:path=" + (home_.path() / "bus").string();
        start(bus_, "/usr/bin/dbus-daemon",
              {"--session", "--nofork", "--nopidfile", QString::fromStdString("--address=" + address),
               "--print-address=1"});
        ASSERT_FALSE(firstLine(bus_).empty());

        const auto dirs = OrviaPaths::UserDirs::inside(home_.path());
        fs::create_directories(dirs.runtimeDir);
        fs::permissions(dirs.runtimeDir, fs::perms::owner_all);
        for (const auto& [name, value] : dirs.environment())
            environment_.insert(QString::fromStdString(name), QString::fromStdString(value));
        environment_.insert("DISPLAY", QString::fromStdString(displayName_));
        environment_.insert("QT_QPA_PLATFORM", "xcb");
        environment_.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(address));
        // No service anywhere: the application finds none and goes on.
        environment_.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvia-test-bus");
        for (const char* name : {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"}) environment_.remove(name);
    }

    void TearDown() override {
        for (QProcess* process : {&watcher_, &application_, &bus_, &display_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(kWait)) process->kill();
            process->waitForFinished(kWait);
        }
    }

    void start(QProcess& process, const QString& program, const QStringList& arguments) {
        process.setProcessEnvironment(environment_);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(kWait)) << program.toStdString();
    }

    void startWatcher() {
        watcher_.setProcessEnvironment(environment_);
        watcher_.start("/usr/bin/python3", {ORVIA_TRAY_WATCHER_SCRIPT});
        ASSERT_TRUE(watcher_.waitForStarted(kWait));
        ASSERT_EQ(firstLine(watcher_), "ready");
    }

    testing::TemporaryDirectory home_;
    QProcessEnvironment environment_ = QProcessEnvironment::systemEnvironment();
    QProcess display_, bus_, application_, watcher_;
    std::string displayName_;
};

TEST_F(TrayFollowTest, WindowUntilATrayAppearsThenTheIconAndBackWhenItGoes) {
    Screen screen(displayName_);
    ASSERT_TRUE(screen.usable());
    start(application_, ORVIA_MENU_BINARY, {});
    ASSERT_TRUE(eventually([&] { return screen.applicationWindowShown(); })) << "no tray: the panel is a window";

    // The desktop's tray comes up after the application.
    startWatcher();
    const std::string registered = firstLine(watcher_);
    EXPECT_EQ(registered.rfind("registered ", 0), 0u) << registered;
    EXPECT_TRUE(eventually([&] { return !screen.applicationWindowShown(); })) << "the window goes once the icon is in";
    EXPECT_EQ(application_.state(), QProcess::Running);

    // The tray goes away (its panel is restarted): the window comes back,
    // and the icon goes into the tray that follows.
    watcher_.terminate();
    ASSERT_TRUE(watcher_.waitForFinished(kWait));
    EXPECT_TRUE(eventually([&] { return screen.applicationWindowShown(); }));
    startWatcher();
    const std::string again = firstLine(watcher_);
    EXPECT_EQ(again.rfind("registered ", 0), 0u) << again;
    EXPECT_TRUE(eventually([&] { return !screen.applicationWindowShown(); }));
}

// Without a StatusNotifierItem host, an XEmbed tray (an older panel's) is
// followed the same way.
TEST_F(TrayFollowTest, AnXEmbedTrayIsFollowedToo) {
    Screen screen(displayName_);
    ASSERT_TRUE(screen.usable());
    start(application_, ORVIA_MENU_BINARY, {});
    ASSERT_TRUE(eventually([&] { return screen.applicationWindowShown(); }));

    screen.startXEmbedTray();
    EXPECT_TRUE(eventually([&] { return !screen.applicationWindowShown(); }));
    EXPECT_EQ(application_.state(), QProcess::Running);
    screen.stopXEmbedTray();
    EXPECT_TRUE(eventually([&] { return screen.applicationWindowShown(); }));
}

} // namespace
} // namespace orvia
