#pragma once

#include <cstddef>
#include <memory>

#include <QSvgRenderer>

#include "OrviaCore/AgentKind.hpp"

namespace orvia {

/// The marks of the predefined agents: our own small abstract drawings, one
/// per agent, built into the program and decoded once. "claude" carries a
/// colour of its own; "codex" and "grok" are one-colour templates that take
/// the text colour when drawn. Used on the main thread only.
namespace BrandLogo {

struct Mark {
    /// The decoded drawing, 24 by 24 units.
    std::unique_ptr<QSvgRenderer> document;
    /// Drawn in the foreground colour rather than its own.
    bool isTemplate = false;
};

/// The side of every mark, in points.
inline constexpr int side = 24;

/// The mark of `kind`, the same object on every call; none for any other
/// kind (without touching the cache) or when its drawing does not decode
/// (nothing is kept then, so the next call tries again).
const Mark* image(const AgentKind& kind);

/// How many marks have been decoded and kept.
std::size_t cacheSize();

} // namespace BrandLogo

} // namespace orvia
