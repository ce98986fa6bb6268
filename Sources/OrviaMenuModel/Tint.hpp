#pragma once

namespace orvia {

/// The colour a text, dot or symbol is drawn in; the views map these to
/// their palette. `none` is the primary colour.
enum class Tint { none, secondary, tertiary, green, orange, yellow, red };

} // namespace orvia
