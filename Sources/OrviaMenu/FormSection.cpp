#include "OrviaMenu/FormSection.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "OrviaMenu/BusyIndicator.hpp"
#include "OrviaMenu/SettingsFooter.hpp"
#include "OrviaMenu/SymbolIcon.hpp"
#include "OrviaMenu/TintColour.hpp"

namespace orvia {

namespace {

void tint(QWidget* widget, Tint tint) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, tintColour(tint, palette));
    widget->setPalette(palette);
}

} // namespace

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    if (!header.isEmpty()) {
        QLabel* title = plainLabel(header, this);
        title->setObjectName(QStringLiteral("sectionHeader"));
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        outer->addWidget(title);
    }
    auto* box = new QFrame(this);
    box->setFrameShape(QFrame::StyledPanel);
    rows_ = new QVBoxLayout(box);
    rows_->setContentsMargins(12, 8, 12, 8);
    rows_->setSpacing(8);
    outer->addWidget(box);
}

QWidget* FormSection::addRow(const QString& label, QWidget* field) {
    return addRow(plainLabel(label), field);
}

QWidget* FormSection::addRow(QWidget* label, QWidget* field) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 1);
    layout->addWidget(field, 0, Qt::AlignRight | Qt::AlignVCenter);
    rows_->addWidget(row);
    return row;
}

void FormSection::addWidget(QWidget* widget) {
    rows_->addWidget(widget);
}

QLabel* FormSection::setFooter(const QString& text) {
    if (!footer_) {
        footer_ = settingsFooter(new QLabel(this));
        footer_->setObjectName(QStringLiteral("sectionFooter"));
        layout()->addWidget(footer_);
    }
    footer_->setText(text);
    return footer_;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    tint(label, Tint::secondary);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

QWidget* twoLineLabel(const QString& title, const QString& detail, const QString& name) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(plainLabel(title));
    QLabel* second = secondaryLabel(detail);
    second->setWordWrap(true);
    if (!name.isEmpty()) second->setObjectName(name + QStringLiteral("Detail"));
    layout->addWidget(second);
    return box;
}

QWidget* hRow(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) layout->addWidget(widget, 0, Qt::AlignVCenter);
    return row;
}

QWidget* smallSpinner() {
    return new BusyIndicator(14);
}

void makeErrorStyle(QWidget* widget) {
    tint(widget, Tint::red);
}

QLabel* symbolLabel(const QString& name, Tint colour, int side) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setFixedSize(side, side);
    const qreal ratio = label->devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(SymbolIcon::image(name, tintColour(colour, label->palette()), side, ratio));
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
    return label;
}

} // namespace orvia
