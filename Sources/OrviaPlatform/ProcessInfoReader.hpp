#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OrviaCore/Expected.hpp"

namespace orvia {

/// Questions about processes, answered from the process table under `root`
/// ("/" on a live system; tests point it at a fake /proc tree). Stateless.
struct ProcessInfoReader {
    /// Every listed process id, positive ones only, ascending.
    static std::vector<int32_t> allPIDs(const std::filesystem::path& root = "/");

    /// The process name (/proc/<pid>/comm); nothing when it cannot be read or is empty.
    static std::optional<std::string> name(int32_t pid, const std::filesystem::path& root = "/");

    /// The executable's path, without the " (deleted)" mark of a replaced binary.
    static std::optional<std::string> path(int32_t pid, const std::filesystem::path& root = "/");

    /// The executable as /proc/<pid>/exe names it: its path (as `path`
    /// gives it), and whether the file was removed or replaced since the
    /// process started it.
    struct Program {
        std::string path;
        bool removed = false;
    };
    static std::optional<Program> program(int32_t pid, const std::filesystem::path& root = "/");

    /// The user the process runs as: the owner of its /proc folder. Nothing
    /// when that folder cannot be read.
    static std::optional<uint32_t> owner(int32_t pid, const std::filesystem::path& root = "/");

    /// The parent's process id; nothing when the stat record cannot be read in full.
    static std::optional<int32_t> parent(int32_t pid, const std::filesystem::path& root = "/");

    /// The process name and the parent's id, both from one read of the stat
    /// record (its name is the same as `name`'s); nothing when it cannot be
    /// read in full.
    struct NameAndParent {
        std::string name;
        int32_t parent = 0;
    };
    static std::optional<NameAndParent> nameAndParent(int32_t pid, const std::filesystem::path& root = "/");

    /// The command line, one argument per element (/proc/<pid>/cmdline); nothing
    /// when it cannot be read or is empty, as for kernel threads and zombies.
    static std::optional<std::vector<std::string>> arguments(int32_t pid, const std::filesystem::path& root = "/");

    /// The working directory; nothing when it cannot be read.
    static std::optional<std::string> cwd(int32_t pid, const std::filesystem::path& root = "/");

    /// When the process started, in clock ticks after boot (field 22 of its
    /// stat record); nothing when that cannot be read. A pid and its start
    /// time name one process: a later one given the same pid starts later.
    static std::optional<uint64_t> startTime(int32_t pid, const std::filesystem::path& root = "/");

    /// Why a process's record could not be read.
    struct LookupFailure {
        /// The error number of the failed open or read; EINVAL for a record
        /// that does not reach the field asked for.
        int code = 0;
        /// The kernel's own answer that no such process is there (ENOENT,
        /// ESRCH). Any other failure (out of descriptors or memory,
        /// interrupted, not permitted, a record cut short) says nothing of
        /// the process: ask again later.
        bool gone() const;
    };
    /// `startTime`, or why it could not be read.
    static Expected<uint64_t, LookupFailure> readStartTime(int32_t pid, const std::filesystem::path& root = "/");

    /// True when signal 0 can be sent, or is refused only for lack of
    /// permission, and the process is not a zombie (state Z or X): one that
    /// has exited but is not yet reaped is gone.
    static bool isAlive(int32_t pid);

    /// Whether the process looks like one of `names`: by process name, by executable
    /// file name (also "<name>-..." and "<name>.<extension>"), or by a "/<name>/"
    /// folder in the executable's path.
    static bool matches(int32_t pid, const std::vector<std::string>& names, const std::filesystem::path& root = "/");

    /// The name test of `matches`, on a process name and an executable path.
    static bool looksLike(const std::string& processName, const std::string& executable,
                          const std::vector<std::string>& names);

    /// The nearest ancestor of `from` that matches `names`; failing that, the nearest
    /// ancestor that is not a shell, `env` or the tool itself; nothing otherwise.
    static std::optional<int32_t> findAgentAncestor(int32_t from, const std::vector<std::string>& names,
                                                    const std::filesystem::path& root = "/");

    /// Whether a process, given by its id and process name, is the agent's.
    using AgentTest = std::function<bool(int32_t pid, const std::string& processName)>;
    /// The same walk, with `isAgent` in place of the test by names.
    static std::optional<int32_t> findAgentAncestor(int32_t from, const AgentTest& isAgent,
                                                    const std::filesystem::path& root = "/");

    /// Every process below `of` (children, grandchildren, ...), each once, without `of` itself.
    static std::vector<int32_t> descendants(int32_t of, const std::filesystem::path& root = "/");

    /// The names `findAgentAncestor` looks through: "sh", "bash", "zsh", "dash", "fish", "env", "orvia".
    static const std::set<std::string>& shellNames();
};

} // namespace orvia
