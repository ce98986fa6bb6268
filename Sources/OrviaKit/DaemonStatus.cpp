#include "OrviaKit/DaemonStatus.hpp"

#include <algorithm>
#include <cstdint>

namespace orvia {

Json JSONCoder<DaemonStatus::RunView>::encode(const DaemonStatus::RunView& view) {
    return JSONWriter().add("run", view.run).add("resumeCommand", view.resumeCommand).json();
}

DaemonStatus::RunView JSONCoder<DaemonStatus::RunView>::decode(const Json& value) {
    JSONReader reader(value);
    return {reader.required<Run>("run"), reader.optional<std::string>("resumeCommand")};
}

Json JSONCoder<DaemonStatus>::encode(const DaemonStatus& status) {
    return JSONWriter()
        .add("version", status.version)
        .add("headline", status.headline)
        .add("enabled", status.enabled)
        .add("runs", status.runs)
        .add("system", status.system)
        .add("plan", status.plan)
        .add("stayAwakeUntil", status.stayAwakeUntil)
        .add("helperInstalled", status.helperInstalled)
        .add("remoteChannels", status.remoteChannels)
        .add("pendingApprovals", status.pendingApprovals)
        .add("supervised", status.supervised)
        .add("awakeHold", status.awakeHold)
        .add("configProblem", status.configProblem)
        .add("exposedSecrets", status.exposedSecrets)
        // Left out when there is none, as the optional members are.
        .add("fileProblems", status.fileProblems.empty() ? std::nullopt : std::optional(status.fileProblems))
        .add("runsLeftOut", status.runsLeftOut == 0 ? std::nullopt : std::optional(int64_t(status.runsLeftOut)))
        .add("pendingApprovalsLeftOut", status.pendingApprovalsLeftOut == 0
                                            ? std::nullopt
                                            : std::optional(int64_t(status.pendingApprovalsLeftOut)))
        .add("runsNotOpened", status.runsNotOpened == 0 ? std::nullopt : std::optional(int64_t(status.runsNotOpened)))
        .add("runsNotOpenedByAgent", status.runsNotOpenedByAgent.empty()
                                         ? std::nullopt
                                         : std::optional(status.runsNotOpenedByAgent))
        .add("fileWatchNote", status.fileWatchNote)
        .add("connectionsTurnedAway", status.connectionsTurnedAway == 0
                                          ? std::nullopt
                                          : std::optional(int64_t(status.connectionsTurnedAway)))
        .json();
}

DaemonStatus JSONCoder<DaemonStatus>::decode(const Json& value) {
    JSONReader reader(value);
    return DaemonStatus{
        .version = reader.required<std::string>("version"),
        .headline = reader.required<std::string>("headline"),
        .enabled = reader.required<bool>("enabled"),
        .runs = reader.required<std::vector<DaemonStatus::RunView>>("runs"),
        .system = reader.required<SystemSnapshot>("system"),
        .plan = reader.required<PowerPlan>("plan"),
        .stayAwakeUntil = reader.optional<Date>("stayAwakeUntil"),
        .helperInstalled = reader.required<bool>("helperInstalled"),
        .remoteChannels = reader.required<std::vector<std::string>>("remoteChannels"),
        .pendingApprovals = reader.required<std::vector<ApprovalTicket>>("pendingApprovals"),
        .supervised = reader.optional<bool>("supervised"),
        .awakeHold = reader.optional<AwakeHold>("awakeHold"),
        .configProblem = reader.optional<std::string>("configProblem"),
        .exposedSecrets = reader.optional<std::string>("exposedSecrets"),
        .fileProblems = reader.optional<std::vector<std::string>>("fileProblems").value_or(std::vector<std::string>()),
        .runsLeftOut = static_cast<std::size_t>(std::max<int64_t>(reader.optional<int64_t>("runsLeftOut").value_or(0), 0)),
        .pendingApprovalsLeftOut = static_cast<std::size_t>(
            std::max<int64_t>(reader.optional<int64_t>("pendingApprovalsLeftOut").value_or(0), 0)),
        .runsNotOpened =
            static_cast<std::size_t>(std::max<int64_t>(reader.optional<int64_t>("runsNotOpened").value_or(0), 0)),
        .runsNotOpenedByAgent = reader.optional<std::map<std::string, std::size_t>>("runsNotOpenedByAgent")
                                    .value_or(std::map<std::string, std::size_t>()),
        .fileWatchNote = reader.optional<std::string>("fileWatchNote"),
        .connectionsTurnedAway = static_cast<std::size_t>(
            std::max<int64_t>(reader.optional<int64_t>("connectionsTurnedAway").value_or(0), 0)),
    };
}

} // namespace orvia
