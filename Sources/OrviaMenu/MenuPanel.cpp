#include "OrviaMenu/MenuPanel.hpp"

#include <algorithm>
#include <functional>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QShortcut>

#include "OrviaMenu/ApprovalCard.hpp"
#include "OrviaMenu/FeedbackRows.hpp"
#include "OrviaMenu/KeepAwakeSection.hpp"
#include "OrviaMenu/MenuDivider.hpp"
#include "OrviaMenu/MenuHeader.hpp"
#include "OrviaMenu/MenuItem.hpp"
#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/RunRow.hpp"
#include "OrviaMenu/ScrollColumn.hpp"
#include "OrviaMenu/ScrollKeys.hpp"
#include "OrviaMenu/SectionHeader.hpp"
#include "OrviaMenu/SetupCard.hpp"
#include "OrviaMenu/StatusTileRow.hpp"
#include "OrviaMenuModel/ServiceNotesText.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

namespace {

constexpr double reportHours = 12;

QWidget* section(QWidget* parent, const QString& name, QVBoxLayout*& layout) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return widget;
}

/// A part of the panel that keeps its height: only the lists give way.
QWidget* fixedPart(QWidget* parent, const QString& name, QVBoxLayout*& layout) {
    QWidget* part = section(parent, name, layout);
    part->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return part;
}

QVBoxLayout* list(QVBoxLayout* into) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    into->addLayout(layout);
    return layout;
}

/// Brings the items of `wanted`, in its order, to the top of `layout`; makes
/// the missing ones with `make` and drops those no longer wanted. Kept items
/// are the same widgets, so their hover and open menus survive.
template <typename Item, typename Entry, typename Make, typename Update>
void reconcile(QVBoxLayout* layout, std::map<std::string, Item*>& items, const std::vector<Entry>& wanted,
               const std::function<std::string(const Entry&)>& idOf, Make make, Update updateItem) {
    std::map<std::string, Item*> kept;
    int index = 0;
    for (const Entry& entry : wanted) {
        const std::string id = idOf(entry);
        if (kept.count(id)) continue;
        Item* item = nullptr;
        if (auto found = items.find(id); found != items.end()) {
            item = found->second;
            items.erase(found);
            updateItem(*item, entry);
        } else {
            item = make(entry);
        }
        if (layout->indexOf(item) != index) {
            layout->removeWidget(item);
            layout->insertWidget(index, item);
        }
        item->show();
        kept[id] = item;
        ++index;
    }
    for (auto& [id, item] : items) {
        layout->removeWidget(item);
        item->hide();
        item->deleteLater();
    }
    items = std::move(kept);
}

} // namespace

MenuPanel::MenuPanel(StatusModel& model, MenuPanelActions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("menuPanel"));
    setFixedWidth(Metrics::menuWidth);
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Metrics::inset, Metrics::inset, Metrics::inset, Metrics::inset);
    column->setSpacing(0);
    // The requests and the runs, as many as there are, scroll between the
    // header and the panel's own controls, which stay on view.
    QVBoxLayout* top = nullptr;
    column->addWidget(fixedPart(this, QStringLiteral("panelTop"), top));
    auto* lists = new QWidget;
    lists->setObjectName(QStringLiteral("panelLists"));
    auto* middle = new QVBoxLayout(lists);
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    scroll_ = new ScrollColumn(lists, this);
    scroll_->setObjectName(QStringLiteral("panelScroll"));
    scroll_->setFixedWidth(Metrics::menuWidth - 2 * Metrics::inset);
    column->addWidget(scroll_);
    QVBoxLayout* bottom = nullptr;
    column->addWidget(fixedPart(this, QStringLiteral("panelBottom"), bottom));

    header_ = new MenuHeader(model_, this);
    top->addWidget(header_);
    tiles_ = new StatusTileRow(this);
    top->addWidget(tiles_);

    // What the service says of its own state, as `orvia status` says it.
    notes_ = new PlainLabel(QString(), 11, Tint::orange, QFont::Normal, lists);
    notes_->setObjectName(QStringLiteral("serviceNotes"));
    notes_->setWordWrap(true);
    notes_->setContentsMargins(Metrics::rowHPad, 6, Metrics::rowHPad, 6);
    middle->addWidget(notes_);

    QVBoxLayout* approvals = nullptr;
    approvalsSection_ = section(lists, QStringLiteral("approvalsSection"), approvals);
    approvals->addWidget(new MenuDivider(approvalsSection_));
    approvals->addWidget(new SectionHeader(QStringLiteral("Needs Approval"), approvalsSection_));
    approvalsList_ = list(approvals);
    approvalsList_->setContentsMargins(2, 0, 2, 0);
    approvalsList_->setSpacing(6);
    approvalsLeftOut_ = new PlainLabel(QString(), 12, Tint::secondary, QFont::Normal, approvalsSection_);
    approvalsLeftOut_->setObjectName(QStringLiteral("approvalsLeftOut"));
    approvalsLeftOut_->setContentsMargins(Metrics::rowHPad, 4, Metrics::rowHPad, 4);
    approvals->addWidget(approvalsLeftOut_);
    middle->addWidget(approvalsSection_);

    QVBoxLayout* agents = nullptr;
    agentsSection_ = section(lists, QStringLiteral("agentsSection"), agents);
    agents->addWidget(new MenuDivider(agentsSection_));
    agents->addWidget(new SectionHeader(QStringLiteral("Agents"), agentsSection_));
    noAgents_ = new PlainLabel(
        QStringLiteral("No agents running. Start Claude Code, Codex or Grok and Orvia picks it up."), 12,
        Tint::secondary, QFont::Normal, agentsSection_);
    noAgents_->setObjectName(QStringLiteral("noAgents"));
    noAgents_->setWordWrap(true);
    noAgents_->setContentsMargins(Metrics::rowHPad, 4, Metrics::rowHPad, 4);
    agents->addWidget(noAgents_);
    runsList_ = list(agents);
    middle->addWidget(agentsSection_);

    QVBoxLayout* setup = nullptr;
    setupSection_ = section(lists, QStringLiteral("setupSection"), setup);
    setup->addWidget(new MenuDivider(setupSection_));
    setupCard_ = new SetupCard(model_, setupSection_);
    setup->addWidget(setupCard_);
    middle->addWidget(setupSection_);

    QVBoxLayout* keepAwake = nullptr;
    keepAwakeSection_ = section(this, QStringLiteral("keepAwakeBlock"), keepAwake);
    keepAwake->addWidget(new MenuDivider(keepAwakeSection_));
    keepAwake_ = new KeepAwakeSection(model_, actions_, keepAwakeSection_);
    keepAwake->addWidget(keepAwake_);
    bottom->addWidget(keepAwakeSection_);

    feedback_ = new FeedbackRows(this);
    connect(feedback_, &FeedbackRows::dismissError, &model_, &StatusModel::dismissError);
    bottom->addWidget(feedback_);
    bottom->addWidget(new MenuDivider(this));

    reportItem_ = new MenuItem(QStringLiteral("Morning Report\u2026"), std::nullopt, false, [this] {
        dismiss();
        model_.loadReport(reportHours);
        openWindow("report");
    });
    reportItem_->setObjectName(QStringLiteral("reportItem"));
    sleepItem_ = new MenuItem(QStringLiteral("Sleep Now"), std::nullopt, false, [this] {
        dismiss();
        model_.send(UserCommand::SleepNow{});
    });
    sleepItem_->setObjectName(QStringLiteral("sleepItem"));
    const auto openSettings = [this] {
        dismiss();
        openWindow("settings");
    };
    auto* settingsItem = new MenuItem(QStringLiteral("Settings"), QStringLiteral("Ctrl+,"), true, openSettings);
    settingsItem->setObjectName(QStringLiteral("settingsItem"));
    // Quitting does not close the panel first.
    const auto quit = [this] {
        if (actions_.quit) actions_.quit();
    };
    auto* quitItem = new MenuItem(QStringLiteral("Quit Orvia"), QStringLiteral("Ctrl+Q"), true, quit);
    quitItem->setObjectName(QStringLiteral("quitItem"));
    bottom->addWidget(reportItem_);
    bottom->addWidget(sleepItem_);
    bottom->addWidget(new MenuDivider(this));
    bottom->addWidget(settingsItem);
    bottom->addWidget(quitItem);
    new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), this, openSettings);
    new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this, quit);

    connect(&model_, &StatusModel::changed, this, &MenuPanel::refresh);
    refresh();
}

MenuPanel::~MenuPanel() = default;

void MenuPanel::refresh() {
    const bool live = model_.daemonReachable() && model_.status().has_value();
    header_->refresh();
    tiles_->setVisible(live);
    agentsSection_->setVisible(live);
    keepAwakeSection_->setVisible(live);
    setupSection_->setVisible(!live);
    if (live) {
        const DaemonStatus& status = *model_.status();
        tiles_->refresh(status, model_.config());
        keepAwake_->refresh(status);
    }
    notes_->setText(live ? QString::fromStdString(serviceNotesText(*model_.status())) : QString());
    notes_->setVisible(!notes_->text().isEmpty());
    refreshApprovals();
    refreshRuns();
    setupCard_->refresh();
    feedback_->refresh(model_);
    reportItem_->setItemEnabled(model_.daemonReachable());
    sleepItem_->setItemEnabled(model_.daemonReachable());
}

void MenuPanel::refreshRuns() {
    static const std::vector<DaemonStatus::RunView> none;
    const bool live = model_.daemonReachable() && model_.status().has_value();
    const auto& runs = live ? model_.status()->runs : none;
    reconcile<RunRow, DaemonStatus::RunView>(
        runsList_, rows_, runs, [](const DaemonStatus::RunView& view) { return view.id(); },
        [this](const DaemonStatus::RunView& view) { return new RunRow(view, model_, actions_, agentsSection_); },
        [](RunRow& row, const DaemonStatus::RunView& view) { row.setView(view); });
    noAgents_->setVisible(runs.empty());
}

void MenuPanel::refreshApprovals() {
    const bool live = model_.daemonReachable() && model_.status().has_value();
    std::vector<ApprovalTicket> tickets = live ? model_.status()->pendingApprovals : std::vector<ApprovalTicket>{};
    // In the order the requests came; those that do not say when keep the
    // status's order, first.
    std::stable_sort(tickets.begin(), tickets.end(),
                     [](const ApprovalTicket& a, const ApprovalTicket& b) { return a.createdAt < b.createdAt; });
    reconcile<ApprovalCard, ApprovalTicket>(
        approvalsList_, cards_, tickets, [](const ApprovalTicket& ticket) { return ticket.id; },
        [this](const ApprovalTicket& ticket) { return new ApprovalCard(ticket, model_, approvalsSection_); },
        [](ApprovalCard& card, const ApprovalTicket& ticket) { card.setTicket(ticket); });
    // Requests the status left out so it fits are counted, not shown.
    const std::size_t leftOut = live ? model_.status()->pendingApprovalsLeftOut : 0;
    approvalsLeftOut_->setText(QString::fromStdString(DaemonStatus::requestsLeftOutText(leftOut)));
    approvalsLeftOut_->setVisible(leftOut > 0);
    approvalsSection_->setVisible(live && (!tickets.empty() || leftOut > 0));
    chainCardKeys();
}

void MenuPanel::chainCardKeys() {
    // Tab goes from the panel through each card's controls in the order the
    // cards are shown, whatever order they were made in.
    QWidget* previous = this;
    for (ApprovalCard* card : approvalCards())
        for (QWidget* control : card->keyChain()) {
            // Qt keeps no order for what never takes the focus (a folded call).
            if (control->focusPolicy() == Qt::NoFocus) continue;
            setTabOrder(previous, control);
            previous = control;
        }
}

std::vector<RunRow*> MenuPanel::runRows() const {
    std::vector<RunRow*> ordered;
    for (int i = 0; i < runsList_->count(); ++i)
        if (auto* row = qobject_cast<RunRow*>(runsList_->itemAt(i)->widget())) ordered.push_back(row);
    return ordered;
}

std::vector<ApprovalCard*> MenuPanel::approvalCards() const {
    std::vector<ApprovalCard*> ordered;
    for (int i = 0; i < approvalsList_->count(); ++i)
        if (auto* card = qobject_cast<ApprovalCard*>(approvalsList_->itemAt(i)->widget())) ordered.push_back(card);
    return ordered;
}

void MenuPanel::keyPressEvent(QKeyEvent* event) {
    // Return answers a request only when there is exactly one: with more,
    // one key would approve them all.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        if (cards_.size() == 1) cards_.begin()->second->allow();
        event->accept();
        return;
    }
    // The lists scroll by the keys while the panel has them.
    if (isScrollKey(*event)) {
        QCoreApplication::sendEvent(scroll_->verticalScrollBar(), event);
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Keys reach the panel, not only its window: Return answers a lone request.
    setFocus(Qt::OtherFocusReason);
}

void MenuPanel::openWindow(const std::string& id) {
    if (actions_.openWindow) actions_.openWindow(id);
}

void MenuPanel::dismiss() {
    if (actions_.dismiss) actions_.dismiss();
}

} // namespace orvia
