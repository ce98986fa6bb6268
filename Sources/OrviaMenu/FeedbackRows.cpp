#include "OrviaMenu/FeedbackRows.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrviaMenu/BusyIndicator.hpp"
#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/SymbolIcon.hpp"
#include "OrviaMenu/TintColour.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

namespace {
constexpr int errorLines = 3;

QWidget* feedbackRow(QWidget* parent, const QString& name, int spacing, QHBoxLayout*& layout) {
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(Metrics::rowHPad, 8, Metrics::rowHPad, 0);
    layout->setSpacing(spacing);
    return row;
}
} // namespace

FeedbackRows::FeedbackRows(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("feedback"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QHBoxLayout* busy = nullptr;
    busyRow_ = feedbackRow(this, QStringLiteral("busyRow"), 6, busy);
    busy->addWidget(new BusyIndicator(12, busyRow_), 0, Qt::AlignVCenter);
    busyLabel_ = new PlainLabel({}, 11, Tint::secondary, QFont::Normal, busyRow_);
    busyLabel_->setObjectName(QStringLiteral("busyLabel"));
    busy->addWidget(busyLabel_, 1);
    column->addWidget(busyRow_);

    QHBoxLayout* error = nullptr;
    errorRow_ = feedbackRow(this, QStringLiteral("errorRow"), 4, error);
    auto* icon = new QLabel(errorRow_);
    icon->setPixmap(QPixmap::fromImage(SymbolIcon::image(QStringLiteral("exclamationmark.triangle.fill"),
                                                         tintColour(Tint::red, palette()), 11, devicePixelRatioF())));
    error->addWidget(icon, 0, Qt::AlignTop);
    errorLabel_ = new PlainLabel({}, 11, Tint::red, QFont::Normal, errorRow_);
    errorLabel_->setObjectName(QStringLiteral("errorLabel"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setMaximumHeight(errorLines * errorLabel_->fontMetrics().lineSpacing());
    error->addWidget(errorLabel_, 1);
    auto* dismiss = new QToolButton(errorRow_);
    dismiss->setObjectName(QStringLiteral("dismissError"));
    dismiss->setAutoRaise(true);
    dismiss->setFocusPolicy(Qt::NoFocus);
    dismiss->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), tintColour(Tint::secondary, palette()), 12));
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    connect(dismiss, &QToolButton::clicked, this, &FeedbackRows::dismissError);
    error->addWidget(dismiss, 0, Qt::AlignTop);
    column->addWidget(errorRow_);
}

void FeedbackRows::refresh(const StatusModel& model) {
    busyRow_->setVisible(model.busy().has_value());
    busyLabel_->setText(QString::fromStdString(model.busy().value_or("")));
    errorRow_->setVisible(model.lastError().has_value());
    errorLabel_->setText(QString::fromStdString(model.lastError().value_or("")));
    errorLabel_->setToolTip(plainToolTip(errorLabel_->text()));
    setVisible(model.busy() || model.lastError());
}

} // namespace orvia
