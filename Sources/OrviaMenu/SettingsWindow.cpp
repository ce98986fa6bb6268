#include "OrviaMenu/SettingsWindow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>

#include "OrviaMenu/AboutPane.hpp"
#include "OrviaMenu/AgentsPane.hpp"
#include "OrviaMenu/BatteryPane.hpp"
#include "OrviaMenu/FormSection.hpp"
#include "OrviaMenu/GeneralPane.hpp"
#include "OrviaMenu/HelperPane.hpp"
#include "OrviaMenu/PhonePane.hpp"
#include "OrviaMenu/SleepPane.hpp"
#include "OrviaMenu/SymbolIcon.hpp"
#include "OrviaMenu/TintColour.hpp"
#include "OrviaMenu/TemperaturePane.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

namespace {

constexpr int paneRole = Qt::UserRole;
constexpr int sidebarWidth = 215;
// The window's default width, which the sidebar's share is taken from.
constexpr int windowWidth = 760;

} // namespace

PaneView* makePane(SettingsPane pane, StatusModel& model, const SettingsEnvironment& environment) {
    switch (pane) {
    case SettingsPane::general: return new GeneralPane(model, environment);
    case SettingsPane::agents: return new AgentsPane(model, environment);
    case SettingsPane::battery: return new BatteryPane(model, environment);
    case SettingsPane::temperature: return new TemperaturePane(model, environment);
    case SettingsPane::sleep: return new SleepPane(model, environment);
    case SettingsPane::phone: return new PhonePane(model, environment);
    case SettingsPane::helper: return new HelperPane(model, environment);
    case SettingsPane::about: return new AboutPane(model, environment);
    }
    return new GeneralPane(model, environment);
}

SettingsWindow::SettingsWindow(StatusModel& model, SettingsEnvironment environment,
                               std::optional<SettingsPane> initial, QWidget* parent)
    : QWidget(parent),
      model_(model),
      environment_(std::move(environment)),
      selection_(initial.value_or(SettingsPane::general)) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Orvia Settings"));
    setMinimumSize(720, 540);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* columns = new QSplitter(Qt::Horizontal);
    columns->setChildrenCollapsible(false);
    layout->addWidget(columns);

    auto* side = new QWidget;
    side->setMinimumWidth(200);
    side->setMaximumWidth(260);
    auto* sideLayout = new QVBoxLayout(side);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("settingsSearch"));
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    sidebar_ = new QListWidget;
    sidebar_->setObjectName(QStringLiteral("settingsSidebar"));
    sideLayout->addWidget(search_);
    sideLayout->addWidget(sidebar_);
    columns->addWidget(side);

    auto* detailBox = new QWidget;
    detailLayout_ = new QVBoxLayout(detailBox);
    detailLayout_->setContentsMargins(0, 12, 0, 0);
    title_ = plainLabel(QString());
    title_->setObjectName(QStringLiteral("settingsTitle"));
    QFont font = title_->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title_->setFont(font);
    title_->setContentsMargins(20, 0, 20, 0);
    detailLayout_->addWidget(title_);
    columns->addWidget(detailBox);
    columns->setStretchFactor(1, 1);
    columns->setSizes({sidebarWidth, windowWidth - sidebarWidth});

    connect(search_, &QLineEdit::textChanged, this, [this] { fillSidebar(); });
    connect(sidebar_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item) return;
        const QVariant pane = item->data(paneRole);
        if (pane.isValid()) select(static_cast<SettingsPane>(pane.toInt()));
    });
    fillSidebar();
    showDetail();
}

void SettingsWindow::select(SettingsPane pane) {
    if (pane == selection_ && detail_) return;
    selection_ = pane;
    showDetail();
    markSelection();
}

std::vector<SettingsPane> SettingsWindow::listedPanes() const {
    std::vector<SettingsPane> panes;
    for (int row = 0; row < sidebar_->count(); ++row) {
        const QVariant pane = sidebar_->item(row)->data(paneRole);
        if (pane.isValid()) panes.push_back(static_cast<SettingsPane>(pane.toInt()));
    }
    return panes;
}

// Only marks rows: the list may be telling of a click while this runs, so
// its rows must stay.
void SettingsWindow::markSelection() {
    const QSignalBlocker quiet(sidebar_);
    sidebar_->setCurrentItem(nullptr);
    for (int row = 0; row < sidebar_->count(); ++row) {
        QListWidgetItem* item = sidebar_->item(row);
        const QVariant pane = item->data(paneRole);
        if (pane.isValid() && static_cast<SettingsPane>(pane.toInt()) == selection_) sidebar_->setCurrentItem(item);
    }
}

// Groups are set apart by an empty row that cannot be chosen; the row of
// the shown pane is marked when the search leaves it listed.
void SettingsWindow::fillSidebar() {
    const QSignalBlocker quiet(sidebar_);
    sidebar_->clear();
    bool first = true;
    for (const auto& group : SettingsPanes::filtered(search_->text().toStdString())) {
        if (!first) {
            auto* gap = new QListWidgetItem(sidebar_);
            gap->setFlags(Qt::NoItemFlags);
            gap->setSizeHint(QSize(0, 8));
        }
        first = false;
        for (SettingsPane pane : group) {
            auto* item = new QListWidgetItem(QString::fromUtf8(SettingsPanes::title(pane).data(),
                                                               qsizetype(SettingsPanes::title(pane).size())),
                                             sidebar_);
            item->setData(paneRole, static_cast<int>(pane));
            const auto symbol = SettingsPanes::systemImage(pane);
            item->setIcon(SymbolIcon::icon(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())),
                                           tintColour(Tint::none, sidebar_->palette()), 16));
            if (pane == selection_) sidebar_->setCurrentItem(item);
        }
    }
}

void SettingsWindow::showDetail() {
    const auto name = SettingsPanes::title(selection_);
    title_->setText(QString::fromUtf8(name.data(), qsizetype(name.size())));
    if (detail_) {
        detailLayout_->removeWidget(detail_);
        delete detail_;
    }
    detail_ = makePane(selection_, model_, environment_);
    detailLayout_->addWidget(detail_, 1);
}

// The panes show what the service holds now, or the file while it is silent.
void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.refreshConfig();
}

} // namespace orvia
