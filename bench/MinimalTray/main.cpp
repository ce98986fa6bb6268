// The smallest Qt tray program: one icon, drawn in code, and an event loop.
// The start-up benchmark measures the application against it.

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(Qt::black);
    painter.drawEllipse(4, 4, 28, 28);
    painter.end();
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    return application.exec();
}
