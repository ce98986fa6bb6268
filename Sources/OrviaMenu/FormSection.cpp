#include "OrviaMenu/FormSection.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvia {

namespace {

QColor secondaryColour(const QWidget* widget) {
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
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

void FormSection::addRow(const QString& label, QWidget* field) {
    addRow(plainLabel(label), field);
}

void FormSection::addRow(QWidget* label, QWidget* field) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 1);
    layout->addWidget(field, 0, Qt::AlignRight | Qt::AlignVCenter);
    rows_->addWidget(row);
}

void FormSection::addWidget(QWidget* widget) {
    rows_->addWidget(widget);
}

// The footer style of the settings panes: secondary, full width, leading.
QLabel* FormSection::setFooter(const QString& text) {
    if (!footer_) {
        footer_ = secondaryLabel(text, this);
        footer_->setObjectName(QStringLiteral("sectionFooter"));
        footer_->setWordWrap(true);
        footer_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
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
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColour(label));
    label->setPalette(palette);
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

void makeErrorStyle(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(0xd7, 0x00, 0x15));
    widget->setPalette(palette);
}

} // namespace orvia
