#include "OrviaMenu/ReportParts.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvia::ReportParts {

namespace {

QColor colourOf(Tint tint, const QPalette& palette) {
    QColor text = palette.color(QPalette::WindowText);
    switch (tint) {
    case Tint::secondary: text.setAlphaF(0.6f); return text;
    case Tint::tertiary: text.setAlphaF(0.35f); return text;
    case Tint::green: return QColor(0x34, 0xC7, 0x59);
    case Tint::orange: return QColor(0xF0, 0x8A, 0x00);
    case Tint::yellow: return QColor(0xE6, 0xB8, 0x00);
    case Tint::red: return QColor(0xE5, 0x3E, 0x35);
    case Tint::none: break;
    }
    return text;
}

} // namespace

QLabel* label(const QString& text, qreal size, Tint tint, QFont::Weight weight) {
    auto* shown = new QLabel;
    shown->setTextFormat(Qt::PlainText);
    shown->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = QApplication::font();
    font.setPixelSize(qRound(size));
    font.setWeight(weight);
    shown->setFont(font);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, colourOf(tint, QApplication::palette()));
    shown->setPalette(palette);
    shown->setText(text);
    return shown;
}

QLabel* symbol(const QString& name, int size, Tint) {
    auto* shown = new QLabel;
    shown->setProperty("symbol", name);
    shown->setFixedSize(size, size);
    return shown;
}

QWidget* symbolLabel(const QString& symbolName, const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(symbol(symbolName, 16));
    QLabel* shown = label(text, 13);
    shown->setObjectName(QStringLiteral("symbolText"));
    shown->setWordWrap(true);
    layout->addWidget(shown, 1);
    return row;
}

QWidget* agentLogo(const AgentKind& kind, int size) {
    auto* logo = new QWidget;
    logo->setProperty("agent", QString::fromStdString(kind.rawValue));
    logo->setFixedSize(size, size);
    return logo;
}

Section::Section(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    if (!header.isEmpty()) {
        QLabel* title = label(header, 13, Tint::none, QFont::DemiBold);
        title->setObjectName(QStringLiteral("sectionHeader"));
        outer->addWidget(title);
    }
    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    rows_ = new QVBoxLayout(box);
    rows_->setContentsMargins(12, 8, 12, 8);
    rows_->setSpacing(8);
    outer->addWidget(box);
}

void Section::addRow(const QString& title, QWidget* value) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label(title, 13), 1);
    layout->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
    rows_->addWidget(row);
}

void Section::addWidget(QWidget* widget) {
    rows_->addWidget(widget);
}

} // namespace orvia::ReportParts
