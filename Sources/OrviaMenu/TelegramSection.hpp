#pragma once

#include "OrviaMenu/FormSection.hpp"

class QLineEdit;
class QPushButton;

namespace orvia {

class PaneView;
class StatusText;

/// Connecting a Telegram bot and disconnecting it. Not connected: the token
/// field (a password field), Connect and the progress of connecting;
/// connected: the bot, Disconnect and a link to the chat.
class TelegramSection : public FormSection {
public:
    explicit TelegramSection(PaneView& pane, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void fillFromClipboard();
    void connectBot();

    PaneView& pane_;
    QWidget* connectedFace_;
    StatusText* connectedState_;
    QWidget* chatRow_;
    QWidget* setupFace_;
    QLineEdit* token_;
    QWidget* tokenValid_;
    QPushButton* connect_;
    QWidget* checking_;
    QWidget* waiting_;
    QLabel* waitingText_;
    QWidget* linkRow_;
    QLabel* linkText_;
    QPushButton* openBot_;
    QWidget* failed_;
    QLabel* failedText_;
};

} // namespace orvia
