#include "OrviaMenu/RunRow.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "OrviaMenu/AgentLogo.hpp"
#include "OrviaMenu/HoverHighlight.hpp"
#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/ProjectFolder.hpp"
#include "OrviaMenu/SymbolIcon.hpp"
#include "OrviaMenu/TintColour.hpp"
#include "OrviaMenuModel/RunRowText.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

/// The agent's logo in a 26-pixel square with the run's status dot over its
/// lower trailing corner.
class RunLogo : public QWidget {
public:
    RunLogo(AgentKind kind, Tint dot, QWidget* parent) : QWidget(parent), kind_(std::move(kind)), dot_(dot) {
        setFixedSize(frame, frame);
    }
    void set(const AgentKind& kind, Tint dot) {
        if (kind == kind_ && dot == dot_) return;
        kind_ = kind;
        dot_ = dot;
        update();
    }
    Tint dot() const { return dot_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal inset = (frame - logo) / 2.0;
        AgentLogo::paint(painter, QRectF(inset, inset, logo, logo), kind_, palette().color(QPalette::WindowText));
        painter.setPen(Qt::NoPen);
        painter.setBrush(tintColour(dot_, palette()));
        const qreal corner = inset + logo;
        painter.drawEllipse(QRectF(corner - dotSize + 1, corner - dotSize + 1, dotSize, dotSize));
    }

private:
    static constexpr int frame = 26;
    static constexpr int logo = 20;
    static constexpr qreal dotSize = 8;
    AgentKind kind_;
    Tint dot_;
};

namespace {

QToolButton* symbolButton(const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(14, 14));
    return button;
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace

RunRow::RunRow(DaemonStatus::RunView view, StatusModel& model, const MenuPanelActions& actions, QWidget* parent)
    : QWidget(parent), view_(std::move(view)), model_(model), actions_(actions) {
    setObjectName(QStringLiteral("runRow"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    highlight_ = new HoverHighlight(this, true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Metrics::rowHPad, 4, Metrics::rowHPad, 4);
    row->setSpacing(10);
    logo_ = new RunLogo(view_.run.key.agent, RunRowText::dotTint(view_.run), this);
    row->addWidget(logo_);

    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    title_ = new PlainLabel({}, 13, Tint::none, QFont::Normal, this);
    title_->setObjectName(QStringLiteral("runTitle"));
    title_->setOneLine(true);
    detail_ = new PlainLabel({}, 11, Tint::secondary, QFont::Normal, this);
    detail_->setObjectName(QStringLiteral("runDetail"));
    detail_->setOneLine(true);
    // What a run waiting on a question asks; the tooltip has it whole.
    question_ = new PlainLabel({}, 11, Tint::secondary, QFont::Normal, this);
    question_->setObjectName(QStringLiteral("runQuestion"));
    question_->setOneLine(true);
    question_->hide();
    column->addWidget(title_);
    column->addWidget(detail_);
    column->addWidget(question_);
    row->addLayout(column, 1);
    row->addSpacing(4);

    duration_ = new PlainLabel({}, 11, Tint::tertiary, QFont::Normal, this);
    duration_->setObjectName(QStringLiteral("runDuration"));
    row->addWidget(duration_);

    actionsBox_ = new QWidget(this);
    actionsBox_->setObjectName(QStringLiteral("runActions"));
    auto* buttons = new QHBoxLayout(actionsBox_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    pauseButton_ = symbolButton(QStringLiteral("pauseButton"), actionsBox_);
    moreButton_ = symbolButton(QStringLiteral("moreButton"), actionsBox_);
    moreButton_->setIcon(SymbolIcon::icon(QStringLiteral("ellipsis.circle"), tintColour(Tint::secondary, palette()), 14));
    moreButton_->setToolTip(QStringLiteral("More"));
    buttons->addWidget(pauseButton_);
    buttons->addWidget(moreButton_);
    row->addWidget(actionsBox_);
    actionsBox_->hide();

    // Opened with popup(), never exec(): the row can go away under an open
    // menu, and the menu, its child, goes with it.
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("runMenu"));
    terminalAction_ = menu_->addAction(QStringLiteral("Open in Terminal"), this, &RunRow::openInTerminal);
    folderAction_ = menu_->addAction(QStringLiteral("Show Project Folder"), this, &RunRow::showProjectFolder);
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Copy Session ID"), this, &RunRow::copySessionID);
    menu_->addAction(QStringLiteral("Forget"), this, &RunRow::forget);

    connect(pauseButton_, &QToolButton::clicked, this, &RunRow::pauseOrResume);
    connect(moreButton_, &QToolButton::clicked, this, &RunRow::popupActionsMenu);
    connect(highlight_, &HoverHighlight::hoveringChanged, this, &RunRow::showActions);
    display();
}

void RunRow::setView(DaemonStatus::RunView view) {
    if (view == view_) return;
    view_ = std::move(view);
    display();
}

bool RunRow::hovering() const {
    return highlight_->hovering();
}

void RunRow::display() {
    const Run& run = view_.run;
    logo_->set(run.key.agent, RunRowText::dotTint(run));
    title_->setText(text(RunRowText::title(run)));
    detail_->setText(text(RunRowText::detail(run)));
    detail_->setTint(RunRowText::detailTint(run));
    const auto question = RunRowText::question(run);
    question_->setText(text(question.value_or("")));
    question_->setVisible(question.has_value());
    duration_->setText(text(RunRowText::workingTime(run)));
    setToolTip(plainToolTip(text(RunRowText::tooltip(run))));

    const auto pause = RunRowText::pauseButton(run);
    pauseButton_->setVisible(pause.has_value());
    if (pause) {
        pauseButton_->setIcon(SymbolIcon::icon(text(pause->symbol), tintColour(Tint::none, palette()), 14));
        pauseButton_->setToolTip(text(pause->tooltip));
        pauseButton_->setEnabled(pause->enabled);
    }
    terminalAction_->setEnabled(view_.resumeCommand.has_value());
    folderAction_->setVisible(run.cwd.has_value());
}

void RunRow::showActions(bool shown) {
    actionsBox_->setVisible(shown);
    duration_->setVisible(!shown);
}

void RunRow::pauseOrResume() {
    const auto pause = RunRowText::pauseButton(view_.run);
    if (!pause || !pause->enabled) return;
    if (pause->action == RunRowText::PauseButton::Action::resume)
        model_.send(UserCommand::ResumeRun{view_.run.key});
    else
        model_.send(UserCommand::PauseRun{view_.run.key});
}

void RunRow::popupActionsMenu() {
    menu_->popup(moreButton_->mapToGlobal(QPoint(0, moreButton_->height())));
}

void RunRow::openInTerminal() {
    if (!view_.resumeCommand || !actions_.openTerminal) return;
    try {
        actions_.openTerminal(view_.run.key, view_.run.cwd);
    } catch (const std::exception& error) {
        model_.setLastError(error.what());
    }
}

void RunRow::showProjectFolder() {
    if (!view_.run.cwd || !actions_.showFolder) return;
    if (auto folder = projectFolderToShow(*view_.run.cwd)) actions_.showFolder(*folder);
}

void RunRow::copySessionID() {
    if (actions_.copyText) actions_.copyText(text(view_.run.key.session));
}

void RunRow::forget() {
    model_.send(UserCommand::ForgetRun{view_.run.key});
}

} // namespace orvia
