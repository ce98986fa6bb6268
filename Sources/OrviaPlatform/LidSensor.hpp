#pragma once

#include <filesystem>
#include <optional>

#include "OrviaPlatform/LoginSession.hpp"

namespace orvia {

/// Whether the laptop's lid is closed.
namespace LidSensor {

/// The firmware's lid switch when the machine has one (ACPI's lid state
/// under `root`/proc); otherwise the login session's own reading, asked only
/// then (`session` may be null); otherwise open. Never fails.
bool isClosed(LoginSession* session = nullptr, const std::filesystem::path& root = "/");

/// The same with the session's reading already taken.
bool isClosed(const std::optional<bool>& sessionLidClosed, const std::filesystem::path& root);

/// What the lid switch files say: closed when any says so; nothing when the
/// machine has none.
std::optional<bool> switchReading(const std::filesystem::path& root = "/");

} // namespace LidSensor

} // namespace orvia
