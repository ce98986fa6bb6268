#include "OrviaKit/ConfigStore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>

#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileBackup.hpp"
#include "OrviaFiles/FileRemedy.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaFiles/PassingFailure.hpp"
#include "OrviaFiles/RefusedFileError.hpp"
#include "OrviaKit/FolderFault.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/UntrustedFileError.hpp"

namespace orvia::ConfigStore {

namespace fs = std::filesystem;

namespace {

/// The file as it was read, or why it was not.
struct JudgedRead {
    std::optional<std::string> bytes{};
    /// The trust rule's refusal, or the size's.
    std::optional<std::string> refusal{};
    /// `Loaded::exposed`.
    bool exposed = false;
    /// `Loaded::unread`.
    std::optional<std::string> unread{};
};

/// Reads the file, judged before it is opened for reading; throws
/// std::system_error when it cannot be read.
JudgedRead readJudged(const fs::path& file, const TrustRule& rule) {
    bool exposed = false;
    try {
        // The bot token and topic are the user's alone: a file others can
        // read is refused whatever it holds, readable by the user or not.
        return {FileText::readIfPresent(
                    file,
                    [&rule, &exposed](int fd, const fs::path& path) {
                        auto why = rule.distrustOpenFile(fd, path, true);
                        if (!why) return;
                        exposed = rule.othersReachOpenFile(fd);
                        throw UntrustedFileError(*why);
                    },
                    maxFileBytes),
                std::nullopt};
    } catch (const RefusedFileError& refused) {
        return {std::nullopt, refused.what(), exposed};
    }
}

/// Whether others can read or write `file` itself: a folder others may
/// write lets them swap the file, never read the user's own closed one.
bool openToOthers(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool open = TrustRule().othersReachOpenFile(fd);
    ::close(fd);
    return open;
}

/// The refusal of the folders holding the file, as a start refuses them.
std::optional<JudgedRead> refuseFolders(const fs::path& configHome) {
    if (configHome.empty()) return std::nullopt;
    auto why = OrviaPaths::refusedOwnFolder(configHome);
    if (!why) return std::nullopt;
    const auto fault = FolderFault::find(configHome);
    return JudgedRead{std::nullopt, *why + (fault ? fault->remedy() : std::string())};
}

/// As `readJudged`, but a file that is there and cannot be judged or read
/// (a folder the user cannot search, a FIFO or folder in its place) is
/// refused as well, named with what to run: nothing vouches for it. Only a
/// missing file is no refusal.
JudgedRead readOrRefuse(const fs::path& file, const TrustRule& rule) {
    try {
        return readJudged(file, rule);
    } catch (const std::system_error& error) {
        const int code = error.code().value();
        if (PassingFailure::isPassing(code))
            return {.unread = "could not read " + file.string() + " just now (" + std::generic_category().message(code) + ")"};
        return {std::nullopt, "will not use " + file.string() + ": " + FileRemedy::cause(file, code)};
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

constexpr const char* defaultsInForce = "; the defaults are in force";

Loaded explain(const fs::path& file, const JudgedRead& read) {
    if (read.unread)
        return {.problem = *read.unread + "; the defaults are in force until it can be read", .unread = read.unread};
    if (read.refusal) return {OrviaConfig{}, *read.refusal + defaultsInForce, read.refusal, read.exposed};
    if (!read.bytes) return {};
    try {
        return {OrviaJSON::decode<OrviaConfig>(*read.bytes, OrviaConfig{})};
    } catch (const JSONError& error) {
        return {OrviaConfig{}, file.string() + " is not a valid configuration (" + error.what() + ")" + defaultsInForce};
    }
}

} // namespace

fs::path backupPath(const fs::path& file) {
    return FileBackup::path(file);
}

OrviaConfig load(const fs::path& file, const TrustRule& rule) { return loadExplained(file, rule).config; }

std::optional<std::string> refusal(const fs::path& file, const TrustRule& rule) {
    return readOrRefuse(file, rule).refusal;
}

std::optional<std::string> refusal(const fs::path& file, const fs::path& configHome) {
    if (auto folders = refuseFolders(configHome)) return folders->refusal;
    return refusal(file);
}

Loaded loadExplained(const fs::path& file, const fs::path& configHome) {
    auto folders = refuseFolders(configHome);
    if (!folders) return loadExplained(file);
    folders->exposed = openToOthers(file);
    return explain(file, *folders);
}

Loaded loadExplained(const fs::path& file, const TrustRule& rule) { return explain(file, readOrRefuse(file, rule)); }

void save(const OrviaConfig& config, const fs::path& file, const TrustRule& rule) {
    std::string bytes = OrviaJSON::encode(toJSON(config), true);
    JudgedRead existing;
    try {
        existing = readJudged(file, rule);
    } catch (const std::system_error&) {
        // Unreadable: nothing to keep, as before.
    }
    // A refused file stays as it is, for the user to look at.
    if (existing.refusal) throw UntrustedFileError(*existing.refusal);
    // load() gave the defaults for this file; keep what the user had before
    // the defaults overwrite it. An empty file holds nothing to keep.
    if (existing.bytes && !existing.bytes->empty() && !decode(*existing.bytes))
        AtomicFile::write(backupPath(file), *existing.bytes, privateMode, AtomicFile::AtLink::replace);
    AtomicFile::write(file, bytes, privateMode, AtomicFile::AtLink::replace);
}

} // namespace orvia::ConfigStore
