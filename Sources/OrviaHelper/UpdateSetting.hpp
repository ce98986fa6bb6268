#pragma once

#include <optional>
#include <string>

namespace orvia {

/// The machine's setting that lets updates install on their own, as the
/// helper defers and restores it.
class UpdateSetting {
public:
    virtual ~UpdateSetting() = default;

    /// The setting's current value as text, trimmed; nothing when it is not
    /// set or cannot be read. A deferral in force reads "0".
    virtual std::optional<std::string> read() = 0;
    /// Keeps updates from installing on their own. Throws an error saying why
    /// it failed.
    virtual void deferUpdates() = 0;
    /// Gives back `original`, a value `read` gave before the deferral, or
    /// "absent" when it gave nothing. Throws an error saying why it failed.
    virtual void restore(const std::string& original) = 0;
    /// Takes back a deferral of ours that no saved value records, where it can
    /// be told as ours by itself. Returns whether there was one. Throws an
    /// error saying why it failed.
    virtual bool removeLeftover() = 0;
    /// For the log when a deferral does not read "0": what sets the value that
    /// wins over it; nothing when that cannot be told.
    virtual std::optional<std::string> overridingSource() = 0;
};

} // namespace orvia
