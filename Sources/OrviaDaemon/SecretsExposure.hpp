#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "OrviaDaemon/FileProblem.hpp"
#include "OrviaKit/RemoteSettings.hpp"

namespace orvia {

/// The phone's secrets (the Telegram bot token, the ntfy topic) that other
/// users may have read while the configuration was refused for what they
/// could do with it, until the ones in use differ. Kept across restarts in an
/// owner-only file of the state folder as keyed fingerprints, never the
/// secrets themselves, judged as the service's other files. Used on the
/// service's queue only; takes no lock.
class SecretsExposure {
public:
    /// The largest record read; a real one takes some 200 bytes.
    static constexpr std::uintmax_t maxFileBytes = 64 * 1024;

    /// Reads the record at `file`; an empty path keeps it in memory only. A
    /// missing, malformed, refused or unreadable file holds no record; one
    /// that cannot be read or written stays named until a write succeeds.
    explicit SecretsExposure(std::filesystem::path file);

    /// The configuration `config` was refused for what others could do with
    /// it. `remote`: what it holds, when the service read it; nothing when
    /// the defaults stand in for a file never read, whose secrets the next
    /// `read` takes. Recorded, and said in the log, unless already recorded.
    void expose(const std::optional<RemoteSettings>& remote, const std::filesystem::path& config);
    /// The configuration was read, holding `remote`: the secrets of a record
    /// that waits for them. A file that held none ends that record.
    void read(const RemoteSettings& remote);
    /// Ends the record once none of its secrets is in `remote`, as the log
    /// says.
    void review(const RemoteSettings& remote);

    /// While some of the recorded secrets are in `remote`: that they may have
    /// been read, and how to replace them.
    std::optional<std::string> note(const RemoteSettings& remote, const std::filesystem::path& config) const;

    /// Why the record's file was refused or could not be used.
    std::optional<std::string> refusal() const;
    std::optional<std::string> problem() const;

private:
    struct Record {
        /// Hex of the random key the fingerprints are made with.
        std::string key;
        std::optional<std::string> telegramBotToken{};
        std::optional<std::string> ntfyTopic{};
        /// The secrets are those the configuration is read with next.
        bool awaiting = false;

        bool operator==(const Record&) const = default;
    };
    /// Which recorded secrets `remote` holds.
    struct InUse {
        bool token = false;
        bool topic = false;
    };

    InUse inUse(const RemoteSettings& remote) const;
    /// The record of `remote`'s secrets, with the key in use; nothing when
    /// it holds none.
    std::optional<Record> recordOf(const RemoteSettings& remote) const;
    void save();
    void end();

    std::filesystem::path file_;
    std::optional<Record> record_;
    FileProblem loadProblem_;
    FileProblem saveProblem_;
};

} // namespace orvia
