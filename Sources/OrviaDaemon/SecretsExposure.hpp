#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "OrviaDaemon/FileProblem.hpp"
#include "OrviaKit/RemoteSettings.hpp"

namespace orvia {

/// The phone's secrets (the Telegram bot token, the ntfy topic) that were in
/// the configuration while other users could read or write it, until the
/// ones in use differ. Kept across restarts in an owner-only file of the
/// state folder as keyed fingerprints, never the secrets themselves, judged
/// as the service's other files. Used on the service's queue only.
class SecretsExposure {
public:
    /// The largest record read; a real one takes some 200 bytes.
    static constexpr std::uintmax_t maxFileBytes = 64 * 1024;

    /// Reads the record at `file`; an empty path keeps it in memory only. A
    /// missing, malformed, refused or unreadable file holds no record; one
    /// that cannot be read or written stays named until a write succeeds.
    /// `config`: the configuration file, as the note names it.
    SecretsExposure(std::filesystem::path file, std::filesystem::path config);

    /// Others could read or write the configuration while it held `remote`,
    /// as the log then says. Nothing: it has not been read since, and its
    /// secrets are those `update` first sees.
    void expose(const std::optional<RemoteSettings>& remote);
    /// The configuration in use holds `remote`: the secrets an exposure not
    /// yet read waits for; the record ends once none of its secrets is used.
    void update(const RemoteSettings& remote);

    /// Which secrets in use others may have read.
    struct Exposed {
        bool token = false;
        bool topic = false;
    };
    Exposed exposed(const RemoteSettings& remote) const;

    /// While some of the recorded secrets are in `remote`: that they may have
    /// been read, what that stops, and how to replace them.
    std::optional<std::string> note(const RemoteSettings& remote) const;

    /// Why the record's file was refused or could not be used.
    std::optional<std::string> refusal() const;
    std::optional<std::string> problem() const;

private:
    struct Record {
        /// Hex of the random key the fingerprints are made with.
        std::string key;
        std::optional<std::string> telegramBotToken{};
        std::optional<std::string> ntfyTopic{};
        /// Not read yet: the secrets are those the configuration is read with next.
        bool awaiting = false;

        bool operator==(const Record&) const = default;
    };

    /// Makes `next` the record, kept in the file; none ends it.
    void keep(std::optional<Record> next);

    std::filesystem::path file_;
    std::filesystem::path config_;
    std::optional<Record> record_;
    FileProblem loadProblem_;
    FileProblem saveProblem_;
};

} // namespace orvia
