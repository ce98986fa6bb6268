#include "OrviaMenu/MenuPanelActions.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "OrviaMenu/PanelWindow.hpp"
#include "OrviaPlatform/TerminalLauncher.hpp"

namespace orvia {

MenuPanelActions::MenuPanelActions()
    : dismiss([] { dismissMenuPanel(); }),
      quit([] { QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection); }),
      now([] { return std::chrono::system_clock::now(); }),
      openTerminal([](const RunKey& run, const std::optional<std::string>& cwd) { TerminalLauncher::resume(run, cwd); }),
      showFolder([](const std::filesystem::path& folder) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
      }),
      copyText([](const QString& text) { QGuiApplication::clipboard()->setText(text); }) {}

} // namespace orvia
