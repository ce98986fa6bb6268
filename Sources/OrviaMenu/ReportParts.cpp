#include "OrviaMenu/ReportParts.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/SymbolIcon.hpp"
#include "OrviaMenu/TintColour.hpp"

namespace orvia::ReportParts {

namespace {

/// A symbol drawn at whatever scale the window is painted, in a tint of the palette.
class SymbolMark : public QWidget {
public:
    SymbolMark(QString name, int size, Tint tint) : name_(std::move(name)), tint_(tint) {
        setFixedSize(size, size);
        setProperty("symbol", name_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(painter, QRectF(rect()), name_, tintColour(tint_, palette()));
    }

private:
    QString name_;
    Tint tint_;
};

} // namespace

QWidget* symbol(const QString& name, int size, Tint tint) {
    return new SymbolMark(name, size, tint);
}

QWidget* symbolLabel(const QString& symbolName, const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(symbol(symbolName, 16), 0, Qt::AlignVCenter);
    QLabel* shown = new PlainLabel(text, 13);
    shown->setObjectName(QStringLiteral("symbolText"));
    shown->setWordWrap(true);
    layout->addWidget(shown, 1);
    return row;
}

Section::Section(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    if (!header.isEmpty()) {
        QLabel* title = new PlainLabel(header, 13, Tint::none, QFont::DemiBold);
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
    layout->addWidget(new PlainLabel(title, 13), 1);
    layout->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
    rows_->addWidget(row);
}

void Section::addWidget(QWidget* widget) {
    rows_->addWidget(widget);
}

} // namespace orvia::ReportParts
