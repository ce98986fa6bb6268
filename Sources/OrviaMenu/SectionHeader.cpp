#include "OrviaMenu/SectionHeader.hpp"

#include "OrviaMenu/Metrics.hpp"

namespace orvia {

SectionHeader::SectionHeader(const QString& title, QWidget* parent)
    : PlainLabel(title, 11, Tint::secondary, QFont::DemiBold, parent) {
    setContentsMargins(Metrics::rowHPad, 3, Metrics::rowHPad, 2);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setOneLine(true);
}

} // namespace orvia
