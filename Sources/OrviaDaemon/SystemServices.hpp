#pragma once

#include "OrviaDaemon/DaemonServices.hpp"

namespace orvia {

/// The real machine, files and phone channels for the running service, from
/// the user's folders and the environment ("ORVIA_FORCE_AWAY",
/// "ORVIA_TEST_REMOTE", "ORVIA_TEST_TELEGRAM_API": the Bot API's address, and
/// the test hook "ORVIA_TEST_PAUSE_AT" of `TestPausePoint`). Starts the service's queues and the network watch.
DaemonServices systemDaemonServices();

/// Loads what the service's threads will use (the HTTP library, Unicode data,
/// the file-activity facility) while the process has one thread only.
void warmUpRuntime();

} // namespace orvia
