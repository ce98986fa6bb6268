#include "OrviaMenu/TrayPresence.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <xcb/xcb.h>

namespace orvia {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
constexpr int startupAnswerMs = 1000;
/// X has no event for a tray that a client has not asked to watch on the
/// root window; a look this often costs one short round trip to the server.
constexpr int xembedPollMs = 2000;

/// The screen number of the X display's name (":0.1" is screen 1).
int screenNumber(const char* display) {
    if (!display) return 0;
    const char* colon = std::strrchr(display, ':');
    const char* dot = colon ? std::strchr(colon, '.') : nullptr;
    return dot ? std::atoi(dot + 1) : 0;
}

} // namespace

TrayPresence::TrayPresence(QObject* parent)
    : QObject(parent), bus_(QDBusConnection::sessionBus()) {
    if (bus_.isConnected()) {
        watcher_ = new QDBusServiceWatcher(watcherService, bus_,
                                           QDBusServiceWatcher::WatchForRegistration |
                                               QDBusServiceWatcher::WatchForUnregistration,
                                           this);
        connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { askWatcher(false); });
        connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            ++asked_;
            setStatusNotifierHost(false);
        });
        // A host (the panel's tray) may register with a watcher that is already there.
        for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            bus_.connect(watcherService, watcherPath, watcherService, QString::fromLatin1(signal), this,
                         SLOT(askAgain()));
        askWatcher(true);
    }

    // Only xcb has an X connection of its own; other platforms may still
    // answer the X11 interface (offscreen does), with none behind it.
    auto* x11 = qGuiApp && QGuiApplication::platformName() == QStringLiteral("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    if (auto* connection = x11 ? x11->connection() : nullptr) {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber(std::getenv("DISPLAY")));
        const auto cookie = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str());
        if (auto* reply = xcb_intern_atom_reply(connection, cookie, nullptr)) {
            xembedSelection_ = reply->atom;
            std::free(reply);
            xcb_ = connection;
            checkXEmbed();
            connect(&xembedPoll_, &QTimer::timeout, this, &TrayPresence::checkXEmbed);
            xembedPoll_.start(xembedPollMs);
        }
    }
}

TrayPresence::~TrayPresence() = default;

void TrayPresence::askWatcher(bool wait) {
    const quint64 question = ++asked_;
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const auto hostIn = [](const QDBusMessage& reply) {
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
    };
    if (wait) {
        setStatusNotifierHost(hostIn(bus_.call(get, QDBus::Block, startupAnswerMs)));
        return;
    }
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, question, hostIn](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (question == asked_) setStatusNotifierHost(hostIn(call->reply()));
    });
}

void TrayPresence::askAgain() {
    askWatcher(false);
}

void TrayPresence::setStatusNotifierHost(bool present) {
    if (present == statusNotifierHost_) return;
    statusNotifierHost_ = present;
    emit changed();
}

void TrayPresence::checkXEmbed() {
    auto* connection = static_cast<xcb_connection_t*>(xcb_);
    const auto cookie = xcb_get_selection_owner(connection, xembedSelection_);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(connection, cookie, nullptr), &std::free);
    const bool present = reply && reply->owner != XCB_NONE;
    if (present == xembedTray_) return;
    xembedTray_ = present;
    emit changed();
}

} // namespace orvia
