#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvia {

/// Keeps the per-user copies of the system's other programs (`orvia`,
/// `orviad`, `orvia-helper`) equal to the ones shipped beside the
/// application, so that updating the application updates the whole system.
namespace BundledBinaries {

using Path = std::filesystem::path;

inline constexpr std::string_view programs[] = {"orvia", "orviad", "orvia-helper"};

/// One synchronisation: where from, where to, and what to do afterwards.
struct Sync {
    Path source;
    Path destination;
    /// Whether the service is installed; asked only when something changed.
    std::function<bool()> serviceInstalled;
    /// Restarts the service; called at most once, its failure is its own.
    std::function<void()> restartService;
    /// One line per program that could not be installed.
    std::function<void(const std::string&)> log;
    /// Takes the debug information out of the copies; when it is missing or
    /// fails, a copy is the source's bytes as they are.
    Path objcopy = "/usr/bin/objcopy";
};

/// Copies every program whose installed copy is out of date (a missing
/// source is skipped, one that fails the trust rule for programs is skipped
/// and logged), without its debug information. A copy carries its
/// source's modification time and, in an extended attribute, its source's
/// size: one with both still equal to its source's is up to date without
/// being read (as is one of the same size and time, from a copy made
/// without objcopy). Otherwise the new copy is made and the bytes decide: a
/// copy equal to the installed one is dropped and the installed one takes
/// the source's time and size. Each goes through a unique temporary file
/// renamed over the old one, so a running or starting program never sees
/// half a file, even with two launches at once. Restarts the service when
/// something changed and it is installed. Answers how many programs were
/// replaced; a program whose write or rename failed is logged, leaves no
/// temporary file behind and is not counted.
int sync(const Sync& sync);

/// Where the shipped programs lie for an application in `programDir`: its
/// own folder, else the installed package's `programDir/../libexec/orvia`;
/// the first that holds any of them and passes the trust rule (a folder that
/// fails is passed over and `log` told why). None: a build without them,
/// which changes nothing.
std::optional<Path> sourceDirectory(const Path& programDir, const std::function<void(const std::string&)>& log = {});

/// The launch's synchronisation: from beside this executable into
/// `OrviaPaths::installDir()`, restarting the service through the installed
/// tool's "daemon restart" when its unit exists. Never throws.
void sync();

} // namespace BundledBinaries

} // namespace orvia
