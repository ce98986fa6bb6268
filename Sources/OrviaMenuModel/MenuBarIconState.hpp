#pragma once

namespace orvia {

/// What the menu-bar image shows: nothing held, the machine held awake, or
/// an agent waiting for the user.
enum class MenuBarIconState { idle, awake, attention };

} // namespace orvia
