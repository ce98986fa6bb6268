#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "OrviaHelper/UpdateSetting.hpp"

namespace orvia {

/// Debian's unattended upgrades, `APT::Periodic::Unattended-Upgrade`. The
/// deferral is a late drop-in of our own that sets it to "0"; removing the
/// drop-in gives the user's own setting back exactly, so the user's files are
/// never edited.
class AptUpdateSetting final : public UpdateSetting {
public:
    static constexpr std::string_view key = "APT::Periodic::Unattended-Upgrade";

    explicit AptUpdateSetting(std::string aptConfig = "/usr/bin/apt-config",
                              std::filesystem::path folder = "/etc/apt/apt.conf.d")
        : aptConfig_(std::move(aptConfig)), folder_(std::move(folder)) {}

    /// The drop-in: read after every other file of the folder.
    std::filesystem::path dropIn() const { return folder_ / "99orvia-defer-updates"; }

    /// The effective value as `apt-config shell` prints it; nothing when it is
    /// unset or apt-config fails.
    std::optional<std::string> read() override;
    /// Writes the drop-in (mode 0644) in one step.
    void deferUpdates() override;
    /// Removes the drop-in, whatever `original` was; a missing drop-in is fine.
    void restore(const std::string& original) override;

    /// The value in `apt-config shell VALUE <key>`'s output ("VALUE='1'"),
    /// unquoted and trimmed; nothing when there is no such line.
    static std::optional<std::string> valueFromShellOutput(std::string_view output);

private:
    std::string aptConfig_;
    std::filesystem::path folder_;
};

} // namespace orvia
