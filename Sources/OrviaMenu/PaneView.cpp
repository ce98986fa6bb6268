#include "OrviaMenu/PaneView.hpp"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "OrviaMenu/FormSection.hpp"
#include "OrviaPlatform/HelperInstaller.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

PaneView::PaneView(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent), model_(model), environment_(environment) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(20, 16, 20, 16);
    sections_->setSpacing(18);
    sections_->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    connect(&model_, &StatusModel::changed, this, &PaneView::refresh);
}

FormSection* PaneView::addSection(const QString& header) {
    auto* section = new FormSection(header);
    addSectionWidget(section);
    return section;
}

void PaneView::addReadingSection(const QString& name, const QString& title,
                                 std::function<std::optional<std::string>(const StatusModel&)> read) {
    FormSection* section = addSection();
    section->setObjectName(name + QStringLiteral("Section"));
    QLabel* reading = plainLabel(QString());
    reading->setObjectName(name);
    section->addRow(title, reading);
    onRefresh([this, section, reading, read = std::move(read)] {
        const auto text = read(model_);
        reading->setText(QString::fromStdString(text.value_or("")));
        section->setVisible(text.has_value());
    });
}

void PaneView::addSectionWidget(QWidget* section) {
    sections_->insertWidget(sections_->count() - 1, section);
}

void PaneView::onRefresh(std::function<void()> refresher) {
    refresher();
    refreshers_.push_back(std::move(refresher));
}

void PaneView::refresh() {
    for (const auto& refresher : refreshers_) refresher();
}

bool PaneView::helperInstalled() const {
    if (const auto& status = model_.status()) return status->helperInstalled;
    return !environment_.root.empty() && HelperInstaller::isInstalled(environment_.root);
}

} // namespace orvia
