#include "OrviaMenu/MenuPanelActions.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "OrviaPlatform/TerminalLauncher.hpp"

namespace orvia {

MenuPanelActions::MenuPanelActions()
    : now([] { return std::chrono::system_clock::now(); }),
      openTerminal([](const std::string& command, const std::string& name) { TerminalLauncher::open(command, name); }),
      showFolder([](const std::filesystem::path& folder) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
      }),
      copyText([](const QString& text) { QGuiApplication::clipboard()->setText(text); }) {}

} // namespace orvia
