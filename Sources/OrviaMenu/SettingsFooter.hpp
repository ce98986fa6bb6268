#pragma once

class QLabel;

namespace orvia {

/// Gives an explanatory text under a settings section its look: a small
/// secondary plain text across the full width, leading-aligned, wrapping.
/// Returns the label.
QLabel* settingsFooter(QLabel* label);

} // namespace orvia
