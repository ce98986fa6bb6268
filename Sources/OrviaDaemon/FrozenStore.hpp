#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/RunKey.hpp"
#include "OrviaDaemon/FileProblem.hpp"
#include "OrviaPlatform/ProcessFreezer.hpp"
#include "OrviaPlatform/ProcessHost.hpp"

namespace orvia {

/// One recorded process. In the file it is its pid alone when nothing more
/// is known (as every record of earlier versions is), otherwise
/// {"pid":<id>,"start":<ticks after boot>} with "root":true for the process
/// a freeze began at.
struct FrozenProcess {
    int32_t pid = 0;
    /// Its start time when recorded; a process with the same pid but another
    /// start time is a later program and is left alone.
    std::optional<uint64_t> startTime{};
    /// The root of a freeze: continued together with every descendant it
    /// has by then, which covers children it started after the record.
    bool root = false;

    bool operator==(const FrozenProcess&) const = default;
};

template <>
struct JSONCoder<FrozenProcess> {
    static Json encode(const FrozenProcess& process);
    static FrozenProcess decode(const Json& value);
};

/// The processes the service has stopped and not yet continued, per run, on
/// disk in "state.json", so that the next start continues them even after a
/// crash. Processes are recorded (and the file synced) before they are
/// stopped, and forgotten only after they are continued, so the file always
/// covers at least what stands stopped. Used from one thread at a time;
/// takes no lock.
class FrozenStore {
public:
    /// Run key text to the processes recorded for it, in the order added.
    using Map = std::map<std::string, std::vector<FrozenProcess>>;

    /// The largest file read: far above the stopped processes of a thousand
    /// runs.
    static constexpr std::uintmax_t maxFileBytes = 4 * 1024 * 1024;

    /// Loads the file. A missing, malformed or unreadable file gives an empty
    /// store and is left alone; so does one the trust rule refuses (a link,
    /// another user's file, one others can write) or larger than
    /// `maxFileBytes`. One that could not be read is logged and kept as
    /// `refusal` or `problem`, and so is a failed save, until a save succeeds. Saves
    /// replace the file, a link at its place included, and never write
    /// through a link. A file last written before the machine booted
    /// is ignored and cleared: its process ids now name other programs, which
    /// must not be sent a continue signal. `host` supplies the process table
    /// root (for the boot time) and the signal sender.
    explicit FrozenStore(std::filesystem::path url, ProcessHost host = {});

    /// Records processes under the run (an empty list still makes an entry);
    /// saves.
    void add(const RunKey& run, const std::vector<FrozenProcess>& processes);

    /// The run's recorded pids that still name the process recorded: a pid
    /// whose start time differs from the recorded one is left out.
    std::vector<int32_t> live(const RunKey& run) const;

    /// Takes the run's entry out and returns its ids (empty when none); saves
    /// even when nothing was there.
    std::vector<int32_t> remove(const RunKey& run);

    /// Continues every recorded process that is still the one recorded, each
    /// recorded root with every descendant it has now, and empties the
    /// store; saves. Logs "thawing <n> process(es) left frozen by a previous
    /// run" when any were recorded.
    void thawAll();

    const Map& frozen() const { return frozen_; }
    const std::filesystem::path& url() const { return url_; }
    /// Why the file is refused now (the trust rule's refusal): at the last
    /// save, else at the load.
    std::optional<std::string> refusal() const;
    /// Why the file could not be used for any other cause: at the last save,
    /// else at the load.
    std::optional<std::string> problem() const;

    /// The file's exact text: compact, a slash inside a key escaped as "\/",
    /// {} when empty.
    static std::string encode(const Map& frozen);

private:
    void save();
    /// Whether `process` is still the one recorded: its start time was not
    /// recorded, cannot be read now, or is the same.
    bool isSameProcess(const FrozenProcess& process) const;

    std::filesystem::path url_;
    ProcessHost host_;
    Map frozen_;
    /// Why the file was not read at start; stays for the service's life.
    FileProblem loadProblem_;
    /// Why the last save failed; gone once one succeeds.
    FileProblem saveProblem_;
};

} // namespace orvia
