#include "OrviaKit/ConfigStore.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileBackup.hpp"
#include "OrviaFiles/FileText.hpp"

namespace orvia::ConfigStore {

namespace fs = std::filesystem;

namespace {

// Nothing when the file is missing or cannot be read, a FIFO or folder in its
// place included: such a file gives the defaults, like a missing one.
std::optional<std::string> readFile(const fs::path& path) {
    try {
        return FileText::readIfPresent(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::optional<OrviaConfig> decode(const std::string& bytes) {
    try {
        return OrviaJSON::decode<OrviaConfig>(bytes, OrviaConfig{});
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

// The file holds the bot token: owner-only from its first byte.
constexpr mode_t privateMode = 0600;

} // namespace

fs::path backupPath(const fs::path& file) {
    return FileBackup::path(file);
}

OrviaConfig load(const fs::path& file) {
    auto bytes = readFile(file);
    if (!bytes) return OrviaConfig{};
    return decode(*bytes).value_or(OrviaConfig{});
}

Loaded loadExplained(const fs::path& file) {
    const std::string inForce = "; the defaults are in force";
    std::optional<std::string> bytes;
    try {
        bytes = FileText::readIfPresent(file);
    } catch (const std::system_error& error) {
        return {OrviaConfig{}, file.string() + " cannot be read (" + error.code().message() + ")" + inForce};
    }
    if (!bytes) return {};
    try {
        return {OrviaJSON::decode<OrviaConfig>(*bytes, OrviaConfig{})};
    } catch (const JSONError& error) {
        return {OrviaConfig{}, file.string() + " is not a valid configuration (" + error.what() + ")" + inForce};
    }
}

void save(const OrviaConfig& config, const fs::path& file) {
    std::string bytes = OrviaJSON::encode(toJSON(config), true);
    // load() gave the defaults for this file; keep what the user had before
    // the defaults overwrite it. An empty file holds nothing to keep.
    if (auto existing = readFile(file); existing && !existing->empty() && !decode(*existing))
        AtomicFile::write(backupPath(file), *existing, privateMode);
    AtomicFile::write(file, bytes, privateMode);
}

} // namespace orvia::ConfigStore
