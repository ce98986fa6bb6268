#pragma once

#include <signal.h>

namespace orvia::TerminationSignals {

/// Blocks SIGTERM, SIGINT and SIGHUP and ignores SIGPIPE, and returns the
/// blocked set for the main thread's sigwait. Called first in `main`,
/// before any thread exists, so every thread inherits the mask and only the
/// waiting main thread takes these signals (an ignored signal would never
/// reach a waiter).
sigset_t block();

} // namespace orvia::TerminationSignals
