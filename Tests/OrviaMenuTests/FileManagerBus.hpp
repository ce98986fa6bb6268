#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/Eventually.hpp"

namespace orvia::testing {

/// A private session bus of its own dbus-daemon, with a stand-in file manager
/// (org.freedesktop.FileManager1) that records the items it is asked to show,
/// or refuses them. The machine's own buses are never touched.
class FileManagerBus {
public:
    explicit FileManagerBus(bool refuse = false) : service_(refuse) {
        const auto config = folder_.path() / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << folder_.path().string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
                                 "send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                                 "</policy></busconfig>\n";
        daemon_.start(QStringLiteral("/usr/bin/dbus-daemon"),
                      {QStringLiteral("--config-file=") + QString::fromStdString(config.string()),
                       QStringLiteral("--nofork"), QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        eventually([&] {
            daemon_.waitForReadyRead(10);
            return daemon_.canReadLine() || daemon_.state() == QProcess::NotRunning;
        });
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        QDBusConnection owner = QDBusConnection::connectToBus(address_, QStringLiteral("orvia-test-file-manager"));
        owner.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &service_);
        owner.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    ~FileManagerBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("orvia-test-file-manager"));
        QDBusConnection::disconnectFromBus(QStringLiteral("orvia-test-client"));
        daemon_.kill();
        daemon_.waitForFinished(int(patience.count()));
    }

    /// A connection of the code under test.
    QDBusConnection client() const { return QDBusConnection::connectToBus(address_, QStringLiteral("orvia-test-client")); }
    bool isUp() const { return !address_.isEmpty(); }
    const std::vector<QStringList>& shown() const { return service_.shown; }

private:
    struct Service : QDBusVirtualObject {
        explicit Service(bool refuse) : refuse(refuse) {}
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
            if (message.member() != QStringLiteral("ShowItems")) return false;
            if (refuse) {
                connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("no window")));
                return true;
            }
            shown.push_back(message.arguments().value(0).toStringList());
            connection.send(message.createReply());
            return true;
        }
        bool refuse;
        std::vector<QStringList> shown;
    };

    TemporaryDirectory folder_;
    QProcess daemon_;
    QString address_;
    Service service_;
};

} // namespace orvia::testing
