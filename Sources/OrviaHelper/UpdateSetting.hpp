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
    /// set or cannot be read.
    virtual std::optional<std::string> read() = 0;
    /// Keeps updates from installing on their own. Throws an error saying why
    /// it failed.
    virtual void deferUpdates() = 0;
    /// Gives back `original`, a value `read` gave before the deferral, or
    /// "absent" when it gave nothing. Throws an error saying why it failed.
    virtual void restore(const std::string& original) = 0;
};

} // namespace orvia
