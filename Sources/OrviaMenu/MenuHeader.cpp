#include "OrviaMenu/MenuHeader.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/ToggleSwitch.hpp"
#include "OrviaMenuModel/MenuHeaderText.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

MenuHeader::MenuHeader(StatusModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("menuHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Metrics::rowHPad, 4, Metrics::rowHPad, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(new PlainLabel(QStringLiteral("Orvia"), 13, Tint::none, QFont::DemiBold, this));
    subtitle_ = new PlainLabel({}, 11, Tint::secondary, QFont::Normal, this);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    subtitle_->setOneLine(true);
    column->addWidget(subtitle_);
    row->addLayout(column, 1);
    switch_ = new ToggleSwitch(18, this);
    switch_->setObjectName(QStringLiteral("masterSwitch"));
    switch_->setToolTip(QString::fromUtf8(MenuHeaderText::switchHelp.data(), qsizetype(MenuHeaderText::switchHelp.size())));
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    connect(switch_, &ToggleSwitch::clicked, this, [this](bool on) {
        model_.update([on](OrviaConfig& config) { config.policy.enabled = on; });
    });
    refresh();
}

void MenuHeader::refresh() {
    subtitle_->setText(QString::fromStdString(MenuHeaderText::subtitle(model_.daemonReachable(), model_.status())));
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(MenuHeaderText::switchIsOn(model_.status(), model_.config()));
    switch_->setEnabled(model_.daemonReachable());
}

} // namespace orvia
