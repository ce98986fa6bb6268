#pragma once

#include <QPalette>
#include <QString>

#include "OrviaBus/DesktopAppearance.hpp"

namespace orvia {

enum class ColorScheme { light, dark };

/// The application's own look: the Fusion style with a light or a dark
/// palette of ours, so every desktop draws the same windows; only the choice
/// between the two follows the desktop.
namespace AppPalette {

/// Our palette of `scheme`, with its disabled colours.
QPalette palette(ColorScheme scheme);

/// The scheme the desktop asks for: the user's choice as the desktop portal
/// gives it; without one, the GTK theme's variant ("Adwaita:dark") or a
/// theme named "…-dark"; else the darkness of the platform theme's window
/// colour.
ColorScheme schemeFrom(ColorSchemePreference desktop, const QString& gtkTheme, const QPalette& platformPalette);
/// The desktop's scheme now; call before `apply`, which replaces the
/// platform theme's palette with ours.
ColorScheme desktopScheme();

/// Sets our style (Fusion with readable edges) and our palette of
/// `scheme` on the application.
void apply(ColorScheme scheme);

} // namespace AppPalette

} // namespace orvia
