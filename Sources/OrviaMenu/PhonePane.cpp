#include "OrviaMenu/PhonePane.hpp"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>

#include "OrviaKit/DaemonClient.hpp"
#include "OrviaMenu/ActivitySection.hpp"
#include "OrviaMenu/BoundControls.hpp"
#include "OrviaMenu/FormSection.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/SymbolIcon.hpp"
#include "OrviaMenu/TintColour.hpp"
#include "OrviaMenu/StatusText.hpp"
#include "OrviaMenu/TelegramSection.hpp"
#include "OrviaMenuModel/BackgroundWork.hpp"
#include "OrviaRemote/NtfyChannel.hpp"

namespace orvia {

namespace {

constexpr TimeInterval testTimeout = 5;

QString defaultTestLabel() { return QStringLiteral("Check that alerts reach your phone"); }

} // namespace

PhonePane::PhonePane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : PaneView(model, environment, parent) {
    setObjectName(QStringLiteral("phonePane"));
    using NotifyWhen = RemoteSettings::NotifyWhen;

    FormSection* alerts = addSection();
    alerts->addRow(QStringLiteral("Send alerts to phone"),
                   boundPicker<NotifyWhen>(*this, bind(model, remoteField(&RemoteSettings::notifyWhen)),
                                           {{QStringLiteral("When I'm away"), NotifyWhen::away},
                                            {QStringLiteral("Always"), NotifyWhen::always},
                                            {QStringLiteral("Never"), NotifyWhen::never}},
                                           QStringLiteral("notifyWhen")));
    alerts->addRow(twoLineLabel(QStringLiteral("Approve permission requests from phone"),
                                QStringLiteral("Only while you're away. Back at the computer, the normal prompt "
                                               "appears.")),
                   boundSwitch(*this, bind(model, remoteField(&RemoteSettings::remoteApprovals)),
                               QStringLiteral("remoteApprovals")));
    alerts->addRow(
        twoLineLabel(QStringLiteral("Before the computer sleeps, wait for alerts to send"),
                     QStringLiteral("So the last message, like \u201cfinished\u201d, isn't lost when the computer "
                                    "goes to sleep.")),
        boundPicker<TimeInterval>(*this, bind(model, remoteField(&RemoteSettings::deliverBeforeSleep)),
                                  {{QStringLiteral("Don't wait"), 0},
                                   {QStringLiteral("Up to 15 seconds"), 15},
                                   {QStringLiteral("Up to 30 seconds"), 30}},
                                  QStringLiteral("deliverBeforeSleep")));
    alerts->setFooter(QStringLiteral("Away means the lid is closed, the screen is locked, or you've been idle for 2 "
                                     "minutes. Critical alerts are always sent."));

    FormSection* finished = addSection(QStringLiteral("When Work Is Done"));
    finished->addRow(twoLineLabel(QStringLiteral("Notify when an agent finishes"),
                                  QStringLiteral("Sends what it did to your phone, even while you're at the "
                                                 "computer.")),
                     boundSwitch(*this, bind(model, remoteField(&RemoteSettings::notifyOnFinish)),
                                 QStringLiteral("notifyOnFinish")));
    QComboBox* minimum =
        boundPicker<TimeInterval>(*this, bind(model, remoteField(&RemoteSettings::finishMinSeconds)),
                                  {{QStringLiteral("Any length"), 0},
                                   {QStringLiteral("1 minute"), 60},
                                   {QStringLiteral("5 minutes"), 300}},
                                  QStringLiteral("finishMinSeconds"));
    finished->addRow(QStringLiteral("Only for work longer than"), minimum);
    finished->setFooter(QStringLiteral("Quick replies are skipped so your phone only buzzes for real work."));
    onRefresh([&model, minimum] { minimum->setEnabled(model.config().remote.notifyOnFinish); });

    auto* telegram = new TelegramSection(*this);
    addSectionWidget(telegram);

    addNtfySection();

    FormSection* test = addSection();
    testLabel_ = plainLabel(defaultTestLabel());
    testLabel_->setObjectName(QStringLiteral("testLabel"));
    auto* send = new QPushButton(QStringLiteral("Send Test"));
    send->setObjectName(QStringLiteral("sendTest"));
    connect(send, &QPushButton::clicked, this, &PhonePane::sendTest);
    test->addRow(testLabel_, send);
    onRefresh([&model, send] { send->setEnabled(model.daemonReachable()); });

    addActivitySection(*this);
}

void PhonePane::addNtfySection() {
    FormSection* ntfy = addSection(QStringLiteral("ntfy"));
    ntfy->setFooter(QStringLiteral("Subscribe to this topic in the ntfy app. Keep it secret: anyone who knows it can "
                                   "read your alerts."));

    auto* state = new StatusText;
    state->set(true, QStringLiteral("On"));
    auto* turnOff = new QPushButton(QStringLiteral("Turn Off"));
    turnOff->setObjectName(QStringLiteral("ntfyTurnOff"));
    connect(turnOff, &QPushButton::clicked, this, [this] {
        model().update([](OrviaConfig& config) { config.remote.ntfy.enabled = false; });
    });
    QWidget* stateValue = hRow({state, turnOff}, 12);

    QLabel* topic = plainLabel(QString());
    topic->setObjectName(QStringLiteral("ntfyTopic"));
    topic->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    topic->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* copy = new QToolButton;
    copy->setObjectName(QStringLiteral("ntfyCopy"));
    copy->setIcon(SymbolIcon::icon(QStringLiteral("doc.on.doc"), tintColour(Tint::none, copy->palette()), 14));
    copy->setAutoRaise(true);
    copy->setToolTip(plainToolTip(QStringLiteral("Copy subscription URL")));
    connect(copy, &QToolButton::clicked, this, &PhonePane::copySubscriptionURL);
    QWidget* topicValue = hRow({topic, copy}, 8);

    auto* turnOn = new QPushButton(QStringLiteral("Turn On"));
    turnOn->setObjectName(QStringLiteral("ntfyTurnOn"));
    connect(turnOn, &QPushButton::clicked, this, [this] { model().enableNtfy(); });

    QWidget* stateRow = ntfy->addRow(QStringLiteral("ntfy"), stateValue);
    QWidget* topicRow = ntfy->addRow(QStringLiteral("Topic"), topicValue);
    QWidget* offRow = ntfy->addRow(QStringLiteral("ntfy"), turnOn);
    onRefresh([this, stateRow, topicRow, offRow, topic] {
        const NtfySettings& settings = model().config().remote.ntfy;
        const bool configured = settings.isConfigured();
        stateRow->setVisible(configured);
        topicRow->setVisible(configured);
        offRow->setVisible(!configured);
        topic->setText(QString::fromStdString(settings.topic));
    });
}

// The address the channel itself publishes to, so a server stored with a
// trailing "/" does not give "//"; nothing for a server the channel refuses.
void PhonePane::copySubscriptionURL() {
    const NtfySettings& settings = model().config().remote.ntfy;
    const auto address = NtfyChannel::subscriptionURL(settings.server, settings.topic);
    if (address && environment().setClipboardText) environment().setClipboardText(*address);
}

// On a worker, so a service that does not answer never freezes the window;
// an answer arriving after the pane closed is dropped.
void PhonePane::sendTest() {
    if (environment().socketPath.empty()) return;
    QPointer<PhonePane> pane(this);
    backgroundPool().start([pane, socketPath = environment().socketPath, fallback = environment().socketFallback] {
        std::optional<std::string> text;
        try {
            const DaemonResponse reply = DaemonClient(socketPath, fallback).send(DaemonRequest::TestNotification{}, testTimeout);
            if (const auto* answer = std::get_if<DaemonResponse::Text>(&reply)) text = answer->text;
        } catch (const std::exception&) {
            // Unreachable or unreadable: the label keeps its text.
        }
        if (!text) return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [pane, text] {
            if (!pane) return;
            pane->testResult_ = text;
            pane->testLabel_->setText(QString::fromStdString(*text));
        });
    });
}

} // namespace orvia
