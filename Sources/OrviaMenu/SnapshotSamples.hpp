#pragma once

#include <map>

#include "OrviaAgents/IntegrationStatus.hpp"
#include "OrviaCore/AgentKind.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/Report.hpp"
#include "OrviaKit/DaemonStatus.hpp"
#include "OrviaKit/OrviaConfig.hpp"

namespace orvia {

/// The fixed sample data the snapshots are drawn from: three runs at work,
/// a night's report, and a configuration with both phone channels on.
namespace SnapshotSamples {

/// Three runs (working, waiting, paused for heat), on battery and warm,
/// held awake, with one request waiting for approval.
DaemonStatus sampleStatus(Date now);
/// No runs, on the adapter, nothing held, staying awake for another hour.
DaemonStatus emptyStatus(Date now);
/// Eight hours: three runs, one guard and one sleep.
Report sampleReport(Date now);
/// The defaults with Telegram and ntfy turned on; the token is a placeholder.
OrviaConfig sampleConfig();
/// Claude Code and Codex hooked up, Grok not.
std::map<AgentKind, IntegrationStatus> sampleIntegrations();

} // namespace SnapshotSamples

} // namespace orvia
