#pragma once

#include <string>

#include "OrviaKit/DaemonStatus.hpp"

namespace orvia {

/// The panel's notes on the service's own state: the lines of
/// `DaemonStatus::notes()`, as `orvia status` shows them, each written out
/// so that no piece of outside text in it (a folder, a file) can start a line
/// of its own or hide or reorder a part of it; one line a note, "" without
/// any.
std::string serviceNotesText(const DaemonStatus& status);

} // namespace orvia
