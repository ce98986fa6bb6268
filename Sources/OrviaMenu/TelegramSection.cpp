#include "OrviaMenu/TelegramSection.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrviaMenu/PaneView.hpp"
#include "OrviaMenu/StatusText.hpp"
#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuModel/TelegramLink.hpp"

namespace orvia {

TelegramSection::TelegramSection(PaneView& pane, QWidget* parent)
    : FormSection(QStringLiteral("Telegram"), parent), pane_(pane) {
    setObjectName(QStringLiteral("telegramSection"));
    StatusModel& model = pane.model();

    // Connected.
    connectedState_ = new StatusText;
    connectedState_->setObjectName(QStringLiteral("telegramState"));
    auto* disconnect = new QPushButton(QStringLiteral("Disconnect"));
    disconnect->setObjectName(QStringLiteral("telegramDisconnect"));
    QObject::connect(disconnect, &QPushButton::clicked, this, [&model] {
        // Token, chat and bot name stay, for the service and a later reconnect.
        model.update([](OrviaConfig& config) { config.remote.telegram.enabled = false; });
    });
    auto* openChat = new QPushButton(QStringLiteral("Open in Telegram"));
    openChat->setObjectName(QStringLiteral("telegramOpenChat"));
    QObject::connect(openChat, &QPushButton::clicked, this, [this, &model] {
        const auto& bot = model.config().remote.telegram.botUsername;
        if (!bot) return;
        if (auto link = TelegramLink::web(*bot); link && pane_.environment().openURL) pane_.environment().openURL(*link);
    });
    connectedFace_ = new QWidget;
    auto* connectedRows = new QVBoxLayout(connectedFace_);
    connectedRows->setContentsMargins(0, 0, 0, 0);
    auto* telegramRow = hRow({plainLabel(QStringLiteral("Telegram")), connectedState_, disconnect}, 12);
    static_cast<QHBoxLayout*>(telegramRow->layout())->insertStretch(1);
    chatRow_ = hRow({plainLabel(QStringLiteral("Chat")), openChat}, 12);
    static_cast<QHBoxLayout*>(chatRow_->layout())->insertStretch(1);
    connectedRows->addWidget(telegramRow);
    connectedRows->addWidget(chatRow_);
    addWidget(connectedFace_);

    // Not connected.
    token_ = new QLineEdit;
    token_->setObjectName(QStringLiteral("telegramToken"));
    token_->setEchoMode(QLineEdit::Password);
    token_->setPlaceholderText(QStringLiteral("Paste your bot token"));
    token_->setAccessibleName(QStringLiteral("Bot token"));
    tokenValid_ = symbolLabel(QStringLiteral("checkmark.circle.fill"), Tint::green, 16);
    tokenValid_->setObjectName(QStringLiteral("telegramTokenValid"));
    connect_ = new QPushButton(QStringLiteral("Connect"));
    connect_->setObjectName(QStringLiteral("telegramConnect"));
    connect_->setDefault(true);
    QObject::connect(connect_, &QPushButton::clicked, this, &TelegramSection::connectBot);
    QObject::connect(token_, &QLineEdit::returnPressed, this, [this] {
        if (connect_->isEnabled()) connectBot();
    });
    QObject::connect(token_, &QLineEdit::textChanged, this, &TelegramSection::refresh);

    checking_ = hRow({smallSpinner(), secondaryLabel(QStringLiteral("Checking token\u2026"))}, 8);
    checking_->setObjectName(QStringLiteral("telegramChecking"));

    // With the one-time start code, only pressing Start through the link
    // connects; a message typed to the bot does not. The link is shown as
    // text and can be copied, for a Telegram that runs on the phone.
    waitingText_ = secondaryLabel(QString());
    waitingText_->setObjectName(QStringLiteral("telegramWaitingText"));
    waitingText_->setWordWrap(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("telegramCancel"));
    QObject::connect(cancel, &QPushButton::clicked, this, [&model] { model.cancelTelegram(); });
    QWidget* waitingLine = hRow({smallSpinner(), waitingText_, cancel}, 8);
    static_cast<QHBoxLayout*>(waitingLine->layout())->setStretch(1, 1);

    linkText_ = plainLabel(QString());
    linkText_->setObjectName(QStringLiteral("telegramLinkText"));
    linkText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    linkText_->setFocusPolicy(Qt::ClickFocus);
    auto* copyLink = new QPushButton(QStringLiteral("Copy"));
    copyLink->setObjectName(QStringLiteral("telegramCopyLink"));
    QObject::connect(copyLink, &QPushButton::clicked, this, [this, &model] {
        const auto* waiting = std::get_if<TelegramSetup::Waiting>(&model.telegramSetup());
        if (waiting && waiting->link && pane_.environment().setClipboardText)
            pane_.environment().setClipboardText(waiting->link->toString().toStdString());
    });
    openBot_ = new QPushButton(QStringLiteral("Open in Telegram"));
    openBot_->setObjectName(QStringLiteral("telegramOpenLink"));
    QObject::connect(openBot_, &QPushButton::clicked, this, [this, &model] {
        const auto* waiting = std::get_if<TelegramSetup::Waiting>(&model.telegramSetup());
        if (waiting && waiting->link && pane_.environment().openURL) pane_.environment().openURL(*waiting->link);
    });
    linkRow_ = hRow({linkText_, copyLink, openBot_}, 8);
    static_cast<QHBoxLayout*>(linkRow_->layout())->setStretch(0, 1);
    linkRow_->setObjectName(QStringLiteral("telegramLinkRow"));

    waiting_ = new QWidget;
    auto* waitingRows = new QVBoxLayout(waiting_);
    waitingRows->setContentsMargins(0, 0, 0, 0);
    waitingRows->setSpacing(6);
    waitingRows->addWidget(waitingLine);
    waitingRows->addWidget(linkRow_);
    waiting_->setObjectName(QStringLiteral("telegramWaiting"));

    failedText_ = plainLabel(QString());
    failedText_->setObjectName(QStringLiteral("telegramFailed"));
    failedText_->setWordWrap(true);
    makeErrorStyle(failedText_);
    QLabel* failedSign = symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), Tint::red);
    failed_ = hRow({failedSign, failedText_}, 6);

    setupFace_ = new QWidget;
    auto* setupRows = new QVBoxLayout(setupFace_);
    setupRows->setContentsMargins(0, 0, 0, 0);
    auto* tokenRow = hRow({token_, tokenValid_, connect_}, 8);
    static_cast<QHBoxLayout*>(tokenRow->layout())->setStretch(0, 1);
    setupRows->addWidget(tokenRow);
    for (QWidget* row : {checking_, waiting_, failed_}) setupRows->addWidget(row);
    addWidget(setupFace_);

    pane.onRefresh([this] { refresh(); });
}

void TelegramSection::refresh() {
    const StatusModel& model = pane_.model();
    const TelegramSettings& telegram = model.config().remote.telegram;
    const bool connected = telegram.isConfigured();
    connectedFace_->setVisible(connected);
    setupFace_->setVisible(!connected);
    setFooter(connected ? QStringLiteral("Only your chat can control Orvia.")
                        : QStringLiteral("Telegram bots can't message you until you message them first, so Orvia "
                                         "waits for one message from you to learn where to send alerts."));
    if (connected) {
        connectedState_->set(true, telegram.botUsername
                                       ? QStringLiteral("Connected to @") + QString::fromStdString(*telegram.botUsername)
                                       : QStringLiteral("Connected"));
        chatRow_->setVisible(telegram.botUsername.has_value());
        return;
    }

    const std::string text = token_->text().toStdString();
    const bool hasToken = !text.empty() && model.extractTelegramToken(text).has_value();
    const TelegramSetup& setup = model.telegramSetup();
    const auto* waiting = std::get_if<TelegramSetup::Waiting>(&setup);
    const auto* failed = std::get_if<TelegramSetup::Failed>(&setup);
    const bool busy = waiting || std::holds_alternative<TelegramSetup::Checking>(setup);
    tokenValid_->setVisible(hasToken);
    connect_->setEnabled(hasToken && !busy);
    checking_->setVisible(std::holds_alternative<TelegramSetup::Checking>(setup));
    waiting_->setVisible(waiting != nullptr);
    if (waiting) {
        const QString bot = QStringLiteral("@") + QString::fromStdString(waiting->bot);
        waitingText_->setText(waiting->link ? QStringLiteral("Now open this link to ") + bot +
                                                  QStringLiteral(", on this computer or your phone, and press Start "
                                                                 "in Telegram\u2026")
                                            : QStringLiteral("Now open ") + bot + QStringLiteral(" in Telegram and press Start\u2026"));
        linkRow_->setVisible(waiting->link.has_value());
        linkText_->setText(waiting->link ? waiting->link->toString() : QString());
    }
    failed_->setVisible(failed != nullptr);
    failedText_->setText(failed ? QString::fromStdString(failed->message) : QString());
}

void TelegramSection::showEvent(QShowEvent* event) {
    FormSection::showEvent(event);
    fillFromClipboard();
}

// Only the live window reads the clipboard (previews have no reader), and
// only the token itself is taken from it, never the text around it.
void TelegramSection::fillFromClipboard() {
    const auto& read = pane_.environment().clipboardText;
    if (!read || !token_->text().isEmpty() || pane_.model().config().remote.telegram.isConfigured()) return;
    const auto text = read();
    if (!text) return;
    if (auto token = pane_.model().extractTelegramToken(*text)) token_->setText(QString::fromStdString(*token));
}

void TelegramSection::connectBot() {
    pane_.model().connectTelegram(token_->text().toStdString());
}

} // namespace orvia
