#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/OrviaPaths.hpp"

namespace orvia {

/// What the helper keeps across its own restarts: the user's update setting
/// as it was before the helper deferred updates.
struct HelperState {
    /// The setting's text, or "absent" when it was not set; nothing means
    /// nothing is deferred and nothing is to be restored.
    std::optional<std::string> originalAutoInstall;

    bool operator==(const HelperState&) const = default;
};

/// {"originalAutoInstall":"1"}, or {} when nothing is saved.
template <>
struct JSONCoder<HelperState> {
    static Json encode(const HelperState& state);
    static HelperState decode(const Json& value);
};

/// "helper-state.json" in the helper's state folder. The helper runs as root,
/// so the folder must be a real folder of this process's user that no one
/// else may write to; any other folder is refused, for reading and writing.
class HelperStateFile {
public:
    explicit HelperStateFile(std::filesystem::path folder = std::string(OrviaPaths::helperStateDir))
        : folder_(std::move(folder)) {}

    std::filesystem::path path() const { return folder_ / "helper-state.json"; }

    /// The saved state; an empty one when the file is missing, unreadable or
    /// invalid, or the folder is refused.
    HelperState load() const;

    /// Creates the folder when missing (mode 0755), checks it, and replaces
    /// the file through a new temporary file and a rename. Throws an error
    /// saying what failed.
    void save(const HelperState& state) const;

private:
    /// Throws an error saying why the folder must not be used.
    void checkFolder() const;

    std::filesystem::path folder_;
};

} // namespace orvia
