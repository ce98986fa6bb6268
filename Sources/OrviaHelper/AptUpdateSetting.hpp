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
/// never edited. The drop-in is ours by its name, so it is removed whether or
/// not a saved value says it was written.
class AptUpdateSetting final : public UpdateSetting {
public:
    static constexpr std::string_view key = "APT::Periodic::Unattended-Upgrade";

    /// `root`: where the machine's /etc lies.
    explicit AptUpdateSetting(std::string aptConfig = "/usr/bin/apt-config", std::filesystem::path root = "/");

    /// The drop-in, read after every ordinary file of apt's folder.
    const std::filesystem::path& dropIn() const { return dropIn_; }
    /// The drop-in's earlier name, removed along with it.
    const std::filesystem::path& formerDropIn() const { return formerDropIn_; }

    /// The effective value as `apt-config shell` prints it; nothing when it is
    /// unset or apt-config fails. apt-config runs again only when apt's files
    /// (their names, sizes and change times, and whether our drop-in is
    /// there) differ from those of an earlier answer, so a plan switched back
    /// and forth costs no run of it.
    std::optional<std::string> read() override;
    /// Writes the drop-in (mode 0644) in one step.
    void deferUpdates() override;
    /// Removes the drop-in, whatever `original` was; a missing drop-in is fine.
    void restore(const std::string& original) override;
    /// Removes the drop-in; whether there was one, under either name.
    bool removeLeftover() override;
    /// The last file apt reads, other than the drop-in, that sets the key:
    /// the folder's files in name order, then apt.conf.
    std::optional<std::string> overridingSource() override;

    /// The value in `apt-config shell VALUE <key>`'s output ("VALUE='1'"),
    /// unquoted and trimmed; nothing when there is no such line.
    static std::optional<std::string> valueFromShellOutput(std::string_view output);

private:
    /// Removes both names of the drop-in; whether either was there.
    bool removeDropIns();
    /// What apt would read now, as text that changes with any of its files.
    std::string configurationFingerprint() const;

    /// An answer of apt-config and the files it was given for.
    struct Answer {
        std::string fingerprint;
        std::optional<std::string> value;
    };

    std::string aptConfig_;
    std::filesystem::path dropIn_;
    std::filesystem::path formerDropIn_;
    std::filesystem::path mainFile_;
    /// The last answers with and without our drop-in in place.
    std::optional<Answer> answers_[2];
};

} // namespace orvia
