#include "OrviaMenu/ApprovalCard.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "OrviaMenu/AgentLogo.hpp"
#include "OrviaMenu/ApprovalSummary.hpp"
#include "OrviaMenu/LinkButton.hpp"
#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/ProminentButton.hpp"
#include "OrviaMenu/ScrollIntoView.hpp"
#include "OrviaMenu/TintColour.hpp"
#include "OrviaMenu/WrappedText.hpp"
#include "OrviaMenuModel/ApprovalCardText.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

namespace {
constexpr int cardPad = 10;
constexpr qreal cardCornerRadius = 10;
constexpr qreal cardFillOpacity = 0.1;
} // namespace

ApprovalCard::ApprovalCard(ApprovalTicket ticket, StatusModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("approvalCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(cardPad, cardPad, cardPad, cardPad);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    logo_ = new AgentLogo(ticket.run.agent, 20, this);
    top->addWidget(logo_, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    // A tool name of any length is shown whole: it is part of what Allow allows.
    headline_ = new WrappedText(Metrics::font(13, QFont::Medium), this);
    headline_->setObjectName(QStringLiteral("approvalHeadline"));
    folder_ = new PlainLabel({}, 11, Tint::secondary, QFont::Normal, this);
    folder_->setObjectName(QStringLiteral("approvalFolder"));
    folder_->setOneLine(true);
    names->addWidget(headline_);
    names->addWidget(folder_);
    top->addLayout(names, 1);
    column->addLayout(top);

    summary_ = new ApprovalSummary(this);
    summary_->setObjectName(QStringLiteral("approvalSummary"));
    column->addWidget(summary_);
    showWhole_ = new LinkButton(QString::fromUtf8(ApprovalCardText::showWholeCall), this);
    showWhole_->setObjectName(QStringLiteral("showWholeCall"));
    connect(showWhole_, &QPushButton::clicked, summary_, &ApprovalSummary::open);
    column->addWidget(showWhole_, 0, Qt::AlignLeft);

    // The note has a line of its own: beside the two buttons the panel's
    // width leaves it too little room.
    note_ = new PlainLabel({}, 10, Tint::tertiary, QFont::Normal, this);
    note_->setObjectName(QStringLiteral("approvalNote"));
    note_->setWordWrap(true);
    column->addWidget(note_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    denyButton_ = new QPushButton(QStringLiteral("Deny"), this);
    denyButton_->setObjectName(QStringLiteral("denyButton"));
    // The card's default button: Return on the panel presses it while this
    // is the one request.
    allowButton_ = new ProminentButton(QStringLiteral("Allow"), this);
    allowButton_->setObjectName(QStringLiteral("allowButton"));
    allowButton_->setMinimumWidth(denyButton_->sizeHint().width());
    denyButton_->setAutoDefault(false);
    // Tab reaches both, Deny first; Space or Return presses the one that has
    // the focus, and never passes on to the panel.
    for (QPushButton* button : {denyButton_, allowButton_}) {
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(this);
    }
    connect(denyButton_, &QPushButton::clicked, this, &ApprovalCard::deny);
    connect(allowButton_, &QPushButton::clicked, this, &ApprovalCard::allow);
    buttons->addWidget(denyButton_);
    buttons->addWidget(allowButton_);
    column->addLayout(buttons);

    connect(summary_, &ApprovalSummary::viewChanged, this, &ApprovalCard::followView);
    connect(headline_, &WrappedText::viewChanged, this, &ApprovalCard::followView);
    ticket_ = std::move(ticket);
    display();
}

std::vector<QWidget*> ApprovalCard::keyChain() const {
    return {showWhole_, summary_, denyButton_, allowButton_};
}

bool ApprovalCard::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || (button != denyButton_ && button != allowButton_)) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // A button reached by Tab is on view in the panel.
        showInScrollArea(*button);
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && plain) {
            // What a click does: Allow still allows only what was read.
            button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ApprovalCard::setTicket(ApprovalTicket ticket) {
    if (ticket == ticket_) return;
    ticket_ = std::move(ticket);
    display();
}

bool ApprovalCard::allows() const {
    return ticket_.showsCallWhole() && headline_->showsWhole() && summary_->showsWhole();
}

void ApprovalCard::display() {
    const ApprovalTicket& ticket = ticket_;
    logo_->setKind(ticket.run.agent);
    headline_->setText(QString::fromStdString(ApprovalCardText::headline(ticket)));
    const auto folder = ApprovalCardText::folder(ticket);
    folder_->setVisible(folder.has_value());
    folder_->setText(QString::fromStdString(folder.value_or("")));
    folder_->setToolTip(plainToolTip(QString::fromStdString(ApprovalCardText::folderPath(ticket).value_or(""))));
    // The call whole, as the phone shows it: the description an agent gives
    // never stands in for what runs.
    const std::string call = ApprovalCardText::call(ticket);
    summary_->setVisible(!call.empty());
    summary_->setText(QString::fromStdString(call));
    note_->setText(QString::fromStdString(ApprovalCardText::note(ticket)));
    // A request that does not carry its whole call is never allowed here.
    allowButton_->setVisible(ticket.showsCallWhole());
    followView();
}

void ApprovalCard::followView() {
    showWhole_->setVisible(summary_->leavesOut());
    // Opened, the call takes the focus: Tab goes on from it to Deny.
    if (summary_->isOpen()) {
        setTabOrder(showWhole_, summary_);
        setTabOrder(summary_, denyButton_);
    }
    const bool read = headline_->showsWhole() && summary_->showsWhole();
    allowButton_->setEnabled(allows());
    allowButton_->setToolTip(read ? QString() : QString::fromUtf8(ApprovalCardText::allowAfterReading));
}

void ApprovalCard::allow() {
    // Return reaches here too: nothing is allowed before it was shown whole.
    if (!allows()) return;
    model_.remote(ticket_.isQuestion() ? answerHere() : "approve:" + ticket_.id);
}

void ApprovalCard::deny() {
    model_.remote(ticket_.isQuestion() ? answerHere() : "deny:" + ticket_.id);
}

std::string ApprovalCard::answerHere() const {
    // A question is never approved or denied: either button leaves it to the
    // agent to ask in its own terminal, where it can be answered or declined.
    return "answer " + ticket_.id + " 0 mac";
}

void ApprovalCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = tintColour(Tint::orange, palette());
    fill.setAlphaF(cardFillOpacity);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), cardCornerRadius, cardCornerRadius);
}

} // namespace orvia
