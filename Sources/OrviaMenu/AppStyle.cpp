#include "OrviaMenu/AppStyle.hpp"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace orvia {

namespace {

QColor mixed(const QColor& a, const QColor& b, qreal share) {
    return QColor::fromRgbF(a.redF() * share + b.redF() * (1 - share), a.greenF() * share + b.greenF() * (1 - share),
                            a.blueF() * share + b.blueF() * (1 - share));
}

/// Fusion's rounded edge of a box or button, drawn again in our colour.
void redrawEdge(QPainter* painter, const QRect& rect, const QColor& colour, qreal radius) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(colour, 1));
    painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter->restore();
}

} // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QColor AppStyle::controlBorder(const QPalette& palette) {
    return mixed(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.6);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    switch (element) {
    case PE_IndicatorCheckBox:
        redrawEdge(painter, option->rect, controlBorder(option->palette), 2);
        break;
    case PE_IndicatorRadioButton: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(controlBorder(option->palette), 1));
        painter->drawEllipse(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        break;
    }
    case PE_FrameLineEdit:
        redrawEdge(painter, option->rect, controlBorder(option->palette), 2);
        break;
    default:
        break;
    }
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const {
    const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    if (control == CC_ToolButton && tool && (tool->state & State_On)) {
        // The chosen one of a set of buttons (the report's periods) in the
        // selection colour, which stands out from the window in both palettes.
        QStyleOptionToolButton chosen(*tool);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tool->palette.color(QPalette::Highlight));
        painter->drawRoundedRect(QRectF(tool->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter->restore();
        chosen.palette.setColor(QPalette::ButtonText, tool->palette.color(QPalette::HighlightedText));
        chosen.palette.setColor(QPalette::WindowText, tool->palette.color(QPalette::HighlightedText));
        proxy()->drawControl(CE_ToolButtonLabel, &chosen, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ToolButton && tool && !(tool->state & State_AutoRaise))
        redrawEdge(painter, tool->rect, controlBorder(tool->palette), 2);
}

} // namespace orvia
