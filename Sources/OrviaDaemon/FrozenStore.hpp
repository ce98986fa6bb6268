#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/RunKey.hpp"
#include "OrviaPlatform/ProcessHost.hpp"

namespace orvia {

/// The processes the service has stopped and not yet continued, per run, on
/// disk in "state.json", so that the next start continues them even after a
/// crash. Used from one thread at a time; takes no lock.
class FrozenStore {
public:
    /// Run key text to the process ids stopped for it, in the order added.
    using Map = std::map<std::string, std::vector<int32_t>>;

    /// Loads the file. A missing, unreadable or malformed file gives an empty
    /// store and is left alone. A file last written before the machine booted
    /// is ignored and cleared: its process ids now name other programs, which
    /// must not be sent a continue signal. `host` supplies the process table
    /// root (for the boot time) and the signal sender.
    explicit FrozenStore(std::filesystem::path url, ProcessHost host = {});

    /// Records stopped processes under the run (an empty list still makes an
    /// entry); saves.
    void add(const RunKey& run, const std::vector<int32_t>& pids);

    /// Takes the run's entry out and returns its ids (empty when none); saves
    /// even when nothing was there.
    std::vector<int32_t> remove(const RunKey& run);

    /// Continues every recorded process and empties the store; saves. Logs
    /// "thawing <n> process(es) left frozen by a previous run" when there
    /// were any.
    void thawAll();

    const Map& frozen() const { return frozen_; }
    const std::filesystem::path& url() const { return url_; }

    /// The file's exact text: compact, a slash inside a key escaped as "\/",
    /// {} when empty.
    static std::string encode(const Map& frozen);

    /// When the machine booted, from "btime" of <root>/proc/stat; nothing
    /// when it cannot be read.
    static std::optional<Date> bootTime(const std::filesystem::path& root);

private:
    void save() const;

    std::filesystem::path url_;
    ProcessHost host_;
    Map frozen_;
};

} // namespace orvia
