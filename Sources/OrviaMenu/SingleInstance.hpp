#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace orvia {

/// One application per user: the first launch listens on a local socket in
/// the runtime folder, a later one hands its request ("open <id>" or
/// "reopen") to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);

    /// The socket of this user's application.
    static QString defaultSocketPath();

    /// Sends `message` to a running instance; false when none answers.
    bool handOver(const QString& message) const;
    /// Becomes the running instance; false when the socket cannot be made.
    bool listen();

signals:
    void messageReceived(const QString& message);

private:
    QString socketPath_;
    QLocalServer server_;
};

} // namespace orvia
