#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "OrviaKit/OrviaConfig.hpp"
#include "OrviaKit/TrustRule.hpp"

namespace orvia {

/// Reads and writes the configuration file. Holds no state; each call reads
/// or writes the file afresh. Creates no directory.
namespace ConfigStore {

/// The largest configuration read; no real one comes near it.
inline constexpr std::uintmax_t maxFileBytes = 1024 * 1024;

/// The file read over the defaults: keys it lacks keep their defaults. A
/// missing file, any value that does not decode, or a refused file gives all
/// defaults. Refused: a file the trust rule refuses, one larger than
/// `maxFileBytes` (unread), and one that is there but cannot be judged or
/// read (a folder the user cannot search, a FIFO or folder in its place,
/// never waited on). Never fails and writes nothing.
///
/// The file is judged before it is opened for reading, on a descriptor
/// opened without following a link (`TrustRule::distrustOpenFile`): a link,
/// another user's file, or one that others can write or read is refused,
/// whatever it holds and whether or not the user can read it.
OrviaConfig load(const std::filesystem::path& file, const TrustRule& rule = TrustRule());

/// What `load` gave, and why the defaults stand in for a file that is there
/// but could not be used.
struct Loaded {
    OrviaConfig config{};
    /// "<file> <why>; the defaults are in force": a file that does not decode
    /// or is refused ("will not use <file>: <why>; <what to run>; the
    /// defaults are in force"). Nothing when the file was used or is missing.
    std::optional<std::string> problem{};
    /// Why the file was refused, by the trust rule, for its size, or because
    /// it cannot be judged or read ("will not use <file>: <why>; <what to
    /// run>"), when it was.
    std::optional<std::string> refusal{};
    /// Refused, and others can read or write the file itself, the user's
    /// own: what it holds may be known to them. Not for a folder others may
    /// write while the file stays closed to them.
    bool exposed = false;
    /// Why the file could not be read just now, for a cause that may pass
    /// (out of descriptors or memory, interrupted): no judgement of the file
    /// at all, neither a refusal nor an exposure ("could not read <file>
    /// just now (<why>)"). The defaults and `problem` stand in for it.
    std::optional<std::string> unread{};
};

/// `load`, telling why a file that is there was not used.
Loaded loadExplained(const std::filesystem::path& file, const TrustRule& rule = TrustRule());
/// The same for the service's file, in the "orvia" folder of `configHome`:
/// those two folders are judged first, as a start judges them
/// (`OrviaPaths::refusedOwnFolder`), and a refusal of theirs refuses the file,
/// with what to run where others may write one of them. An empty
/// `configHome` judges the file alone.
Loaded loadExplained(const std::filesystem::path& file, const std::filesystem::path& configHome);

/// Why `load` would refuse the file now (`Loaded::refusal`); nothing when it
/// would not, a missing file included.
std::optional<std::string> refusal(const std::filesystem::path& file, const TrustRule& rule = TrustRule());
/// The same, with the folders judged as `loadExplained` with `configHome` judges them.
std::optional<std::string> refusal(const std::filesystem::path& file, const std::filesystem::path& configHome);

/// Writes `config` pretty with sorted keys, in one atomic step, with mode
/// 0600 from its first byte (it holds the bot token); a link at `file` is
/// replaced, never written through. A file already there that does not
/// decode is first copied to `backupPath(file)`, so the defaults that
/// replaced it cannot cost the user's settings; one that the trust rule or
/// its size refuses is never replaced (`UntrustedFileError`), so the user
/// finds it as it was. One that cannot be read holds nothing to keep: a FIFO
/// in its place is replaced.
/// Throws `JSONError` when encoding fails and `std::system_error` when
/// writing does; the old file then stays as it was.
void save(const OrviaConfig& config, const std::filesystem::path& file, const TrustRule& rule = TrustRule());

/// Beside the file, with ".orvia-backup" appended to its name.
std::filesystem::path backupPath(const std::filesystem::path& file);

} // namespace ConfigStore

} // namespace orvia
