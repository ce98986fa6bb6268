#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "OrviaKit/OrviaConfig.hpp"

namespace orvia {

/// Reads and writes the configuration file. Holds no state; each call reads
/// or writes the file afresh. Creates no directory.
namespace ConfigStore {

/// The file read over the defaults: keys it lacks keep their defaults. A
/// missing or unreadable file (a FIFO or folder in its place included, never
/// waited on), or any value that does not decode, gives all
/// defaults. Never fails and writes nothing.
OrviaConfig load(const std::filesystem::path& file);

/// What `load` gave, and why the defaults stand in for a file that is there
/// but could not be used.
struct Loaded {
    OrviaConfig config;
    /// "<file> <why>; the defaults are in force": a file that cannot be read
    /// or does not decode. Nothing when the file was used or is missing.
    std::optional<std::string> problem{};
};

/// `load`, telling why a file that is there was not used.
Loaded loadExplained(const std::filesystem::path& file);

/// Writes `config` pretty with sorted keys, in one atomic step (through a
/// symbolic link to the file it names), with mode
/// 0600 from its first byte (it holds the bot token). A file already there
/// that does not decode is first copied to `backupPath(file)`, so the
/// defaults that replaced it cannot cost the user's settings. Throws
/// `JSONError` when encoding fails and `std::system_error` when writing does;
/// the old file then stays as it was.
void save(const OrviaConfig& config, const std::filesystem::path& file);

/// Beside the file, with ".orvia-backup" appended to its name.
std::filesystem::path backupPath(const std::filesystem::path& file);

} // namespace ConfigStore

} // namespace orvia
