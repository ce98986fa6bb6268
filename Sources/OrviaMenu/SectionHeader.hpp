#pragma once

#include "OrviaMenu/PlainLabel.hpp"

namespace orvia {

/// A section's title in the menu panel: small, semibold, secondary, the full
/// width of the panel.
class SectionHeader : public PlainLabel {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& title, QWidget* parent = nullptr);
};

} // namespace orvia
