#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "OrviaCore/Alert.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/PowerPlan.hpp"
#include "OrviaCore/SystemSnapshot.hpp"
#include "OrviaKit/AwakeHold.hpp"
#include "OrviaKit/SerialQueue.hpp"
#include "OrviaPlatform/ProcessHost.hpp"
#include "OrviaRemote/RemoteChannel.hpp"

namespace orvia {

/// The power settings of the machine as the service drives them: the
/// idle-sleep assertion and the helper's plan.
class ServicePower {
public:
    virtual ~ServicePower() = default;
    /// Holds or releases the assertion and sends the helper its plan; at
    /// most one helper exchange, bounded to 3 seconds.
    virtual void apply(const PowerPlan& plan) = 0;
    virtual void restoreDefaults() = 0;
    virtual void sleepNow() = 0;
    /// Whether the last helper exchange succeeded.
    virtual bool helperReachable() const = 0;
    /// What actually holds the computer awake; none where that is not known.
    virtual std::optional<AwakeHold> awakeHold() const { return std::nullopt; }
    /// Waits until what the last `apply` asked of the desktop is answered,
    /// or a service that does not answer counts as silent.
    virtual void settle() {}
    /// `plan` as it holds on the machine: the lid and update flags only
    /// where the helper answered that it holds them.
    virtual PowerPlan inForce(const PowerPlan& plan) const = 0;
};

/// Watches the working folders of the working runs.
class ServiceFileWatch {
public:
    /// Called on the watcher's own thread with the watched root in which
    /// something changed.
    using Handler = std::function<void(const std::string& root)>;
    virtual ~ServiceFileWatch() = default;
    /// Watches exactly these roots from now on.
    virtual void sync(const std::set<std::string>& roots) = 0;
    /// While some of them are watched only in part, for the bound of all
    /// watches: a short note saying so.
    virtual std::optional<std::string> shortNote() const { return std::nullopt; }
};

/// Builds the phone channels the configuration enables; a maker may refuse
/// (return null) for settings it cannot serve.
struct ChannelMakers {
    std::function<std::shared_ptr<RemoteChannel>(const std::string& token, int64_t chatID)> telegram;
    std::function<std::shared_ptr<RemoteChannel>(const std::string& server, const std::string& topic,
                                                 const std::string& controlTopic)>
        ntfy;
    std::function<std::shared_ptr<RemoteChannel>(const std::string& path)> file;
};

/// Where the service keeps its files.
struct DaemonLocations {
    std::filesystem::path config;
    std::filesystem::path journal;
    std::filesystem::path state;
    /// The open runs, taken up by the next start.
    std::filesystem::path runs;
    std::string socket;
    /// Made a symbolic link to `socket` once the service listens, when it
    /// lies elsewhere: where clients whose runtime folder differs from the
    /// service's find it. Empty: none.
    std::string socketLink{};
    /// The configuration home ($XDG_CONFIG_HOME) whose "orvia" folder holds
    /// `config`: both are judged with the file, as the start judges them.
    /// Empty: the file alone is judged.
    std::filesystem::path configHome{};
    /// The record of phone secrets that others may have read
    /// (`SecretsExposure`). Empty: kept in memory only.
    std::filesystem::path secretsExposure{};
};

/// Everything the service uses of the machine and the outside world, so the
/// program wires in the real ones and tests put in fakes driven by a manual
/// queue and clock.
struct DaemonServices {
    DaemonLocations locations;

    /// The service's own queue ("orvia.daemon") and the hang watchdog's.
    std::shared_ptr<SerialQueue> queue;
    std::shared_ptr<SerialQueue> watchdogQueue;
    /// Where reports read and summarise the journal ("orvia.report"), so a
    /// long journal never holds up the service's queue.
    std::shared_ptr<SerialQueue> reportQueue;
    /// Wall-clock time: engine inputs, journal dates, log stamps.
    std::function<Date()> now;

    /// One reading of the machine.
    std::function<SystemSnapshot(bool helperAvailable, Date now)> sample;
    /// Installs the callback run (on another thread) when the network changes.
    std::function<void(std::function<void()>)> onNetworkChange;
    std::shared_ptr<ServicePower> power;
    std::function<std::shared_ptr<ServiceFileWatch>(ServiceFileWatch::Handler)> makeFileWatch;
    /// Shows a local notification without waiting for it.
    std::function<void(const Alert&)> showNotification;
    ChannelMakers channels;
    /// Waits up to the given seconds for queued phone messages; true when
    /// all went out.
    std::function<bool(double seconds)> flushOutbox;
    /// Whether the root helper is installed.
    std::function<bool()> helperInstalled;
    /// Whether systemd runs this service as its unit; told in the status.
    std::optional<bool> supervised;
    /// Why the log file is refused (`LogOutput`); logged at start and told
    /// in the status.
    std::optional<std::string> logProblem{};
    /// Why the log is not rotated now (`LogOutput::rotationProblem`); said
    /// in the log where it arises, told in the status.
    std::function<std::optional<std::string>()> logRotationProblem;

    /// The process table and signals of freezes and thaws.
    ProcessHost processes;
    std::function<bool(int32_t pid)> isAlive;

    /// The test hook of `TestPausePoint`, called at the named steps of a
    /// freeze and a thaw; empty (and never called) outside such tests.
    std::function<void(std::string_view step)> pausePoint;

    /// Ends the process; the real one never returns.
    std::function<void(int status)> endProcess;

    /// "ORVIA_FORCE_AWAY" is exactly "1": the user counts as away everywhere.
    bool forceAway = false;
    /// "ORVIA_TEST_REMOTE", when set (even empty): the file channel's path.
    std::optional<std::string> testRemote;
    /// What all replies may hold together, being built, waiting or being
    /// written: the longest report (64 MiB) alone, or many 4 MiB statuses
    /// and reports, each shared by the requests that ask for it at once.
    /// With the most open runs of the longest texts, the service then stays
    /// within about 200 MiB.
    std::size_t replyMemoryBound = 64u << 20;
};

} // namespace orvia
