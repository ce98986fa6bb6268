#pragma once

#include <chrono>

namespace orvia {

/// The colour scheme the user chose for the desktop.
enum class ColorSchemePreference { none, dark, light };

/// The desktop's appearance settings, as the desktop portal on the session
/// bus gives them to every application.
namespace DesktopAppearance {

/// The whole exchange with the portal ends within this.
inline constexpr std::chrono::milliseconds limit{500};

/// The portal's "color-scheme" of "org.freedesktop.appearance" (1 dark,
/// 2 light); none without a bus, a portal or the setting, or for another
/// value. Blocks up to `limit`; never fails.
ColorSchemePreference colorScheme();

} // namespace DesktopAppearance

} // namespace orvia
