#include "OrviaMenu/StatusText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "OrviaMenu/FormSection.hpp"
#include "OrviaMenu/TintColour.hpp"

namespace orvia {

namespace {
constexpr int dotSize = 7;
}

StatusText::StatusText(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statusText"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    dot_ = new QWidget(this);
    dot_->setFixedSize(dotSize, dotSize);
    label_ = secondaryLabel(QString(), this);
    layout->addWidget(dot_, 0, Qt::AlignVCenter);
    layout->addWidget(label_, 0, Qt::AlignVCenter);
}

void StatusText::set(bool on, const QString& text) {
    on_ = on;
    label_->setText(text);
    update();
}

QString StatusText::text() const { return label_->text(); }

void StatusText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tintColour(on_ ? Tint::green : Tint::tertiary, palette()));
    painter.drawEllipse(dot_->geometry());
}

} // namespace orvia
