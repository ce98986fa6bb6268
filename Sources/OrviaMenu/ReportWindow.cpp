#include "OrviaMenu/ReportWindow.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/ReportParts.hpp"
#include "OrviaMenu/ReportRow.hpp"
#include "OrviaMenuModel/ReportText.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QWidget* makeUnavailablePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("reportUnavailable"));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(6);
    layout->addStretch();
    QWidget* symbol = ReportParts::symbol(QStringLiteral("exclamationmark.triangle"), 36, Tint::secondary);
    symbol->setObjectName(QStringLiteral("unavailableSymbol"));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* title = new PlainLabel(qs(ReportText::unavailableTitle), 17, Tint::none, QFont::Bold);
    title->setObjectName(QStringLiteral("unavailableTitle"));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* description = new PlainLabel(qs(ReportText::unavailableDescription), 13, Tint::secondary);
    description->setObjectName(QStringLiteral("unavailableDescription"));
    layout->addWidget(description, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

void clear(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) delete widget;
        delete item;
    }
}

} // namespace

ReportWindow::ReportWindow(StatusModel& model, double hours, QWidget* parent)
    : QWidget(parent), model_(model), hours_(hours) {
    setWindowTitle(QStringLiteral("Morning Report"));
    setMinimumSize(520, 460);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 10, 0, 0);
    outer->setSpacing(8);

    // A segmented choice of the period, centred like a toolbar's principal item.
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("period"));
    picker->setAccessibleName(QStringLiteral("Period"));
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    periods_ = new QButtonGroup(this);
    periods_->setExclusive(true);
    for (std::size_t i = 0; i < ReportText::periods.size(); ++i) {
        const auto& [title, value] = ReportText::periods[i];
        auto* button = new QToolButton;
        button->setText(qs(title));
        button->setCheckable(true);
        button->setChecked(value == hours_);
        button->setObjectName(QStringLiteral("period-%1").arg(value));
        periods_->addButton(button, int(i));
        pickerLayout->addWidget(button);
    }
    connect(periods_, &QButtonGroup::idClicked, this,
            [this](int id) { setHours(ReportText::periods[std::size_t(id)].second); });
    auto* toolbar = new QHBoxLayout;
    toolbar->addStretch();
    toolbar->addWidget(picker);
    toolbar->addStretch();
    outer->addLayout(toolbar);

    pages_ = new QStackedWidget;
    waitingPage_ = new QWidget;
    waitingPage_->setObjectName(QStringLiteral("reportWaiting"));
    unavailablePage_ = makeUnavailablePage();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("reportContent"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(20, 6, 20, 20);
    sections_->setSpacing(16);
    scroll->setWidget(content);
    reportPage_ = scroll;
    pages_->addWidget(waitingPage_);
    pages_->addWidget(unavailablePage_);
    pages_->addWidget(reportPage_);
    outer->addWidget(pages_, 1);

    connect(&model_, &StatusModel::changed, this, &ReportWindow::refresh);
    connect(&model_, &StatusModel::reportLoadFinished, this, &ReportWindow::loadFinished);
    refresh();
}

void ReportWindow::setHours(double hours) {
    for (QAbstractButton* button : periods_->buttons())
        button->setChecked(ReportText::periods[std::size_t(periods_->id(button))].second == hours);
    if (hours == hours_) return;
    hours_ = hours;
    if (isVisible())
        load();
    else
        refresh();
}

ReportWindow::Page ReportWindow::page() const {
    if (pages_->currentWidget() == reportPage_) return Page::report;
    if (pages_->currentWidget() == unavailablePage_) return Page::unavailable;
    return Page::waiting;
}

void ReportWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Un-minimising is no new showing of the window.
    if (!event->spontaneous()) load();
}

void ReportWindow::load() {
    loading_ = true;
    refresh();
    // The model may answer before this returns (a preview does).
    model_.loadReport(hours_);
}

void ReportWindow::loadFinished(double hours, bool succeeded) {
    if (hours == hours_) {
        loading_ = false;
    } else if (succeeded && !loading_) {
        // The model now holds a report of another period, loaded elsewhere.
        load();
        return;
    }
    refresh();
}

void ReportWindow::refresh() {
    const auto& report = model_.report();
    if (report && model_.reportHours() == hours_) {
        showReport(*report);
        pages_->setCurrentWidget(reportPage_);
    } else {
        pages_->setCurrentWidget(loading_ ? waitingPage_ : unavailablePage_);
    }
}

// Built anew only when the report itself changes, not on every poll.
void ReportWindow::showReport(const Report& report) {
    if (drawn_ == report) return;
    drawn_ = report;
    clear(sections_);

    auto* summary = new ReportParts::Section(QString());
    summary->setObjectName(QStringLiteral("summarySection"));
    for (const auto& [title, value] : ReportText::summary(report)) {
        QLabel* shown = new PlainLabel(QString::fromStdString(value), 13, Tint::secondary);
        shown->setObjectName(QStringLiteral("summary-") + QString::fromStdString(title));
        summary->addRow(QString::fromStdString(title), shown);
    }
    sections_->addWidget(summary);

    if (!report.runs.empty()) {
        auto* runs = new ReportParts::Section(QStringLiteral("Runs"));
        runs->setObjectName(QStringLiteral("runsSection"));
        for (const auto& run : report.runs) runs->addWidget(new ReportRow(run));
        sections_->addWidget(runs);
    } else {
        auto* empty = new ReportParts::Section(QString());
        QLabel* text = new PlainLabel(qs(ReportText::nothingRan), 13, Tint::secondary);
        text->setObjectName(QStringLiteral("nothingRan"));
        empty->addWidget(text);
        sections_->addWidget(empty);
    }

    if (!report.guards.empty() || !report.sleeps.empty()) {
        auto* guards = new ReportParts::Section(QStringLiteral("Guards & Sleep"));
        guards->setObjectName(QStringLiteral("guardsSection"));
        for (const auto& guard : report.guards)
            guards->addWidget(ReportParts::symbolLabel(QStringLiteral("shield"), QString::fromStdString(guard)));
        for (const auto& sleep : report.sleeps)
            guards->addWidget(ReportParts::symbolLabel(QStringLiteral("moon"), QString::fromStdString(sleep)));
        sections_->addWidget(guards);
    }
    sections_->addStretch();
}

} // namespace orvia
