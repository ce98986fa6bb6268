/*
 * Reads, defers and restores apt's update key through apt-config and a drop-in file. `read` runs
 * "apt-config shell" and caches the answer under a fingerprint of the configuration files.
 * `deferUpdates` writes the drop-in with the key set to "0". `restore` and `removeLeftover` delete
 * both the current and the former drop-in paths. `overridingSource` scans the other files, in
 * apt's reading order, for the last one that sets the key.
 */
#include "OrviaHelper/AptUpdateSetting.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "OrviaCore/UnicodeText.hpp"
#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileFailure.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaHelper/AptConfigFiles.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/Shell.hpp"

namespace orvia {

namespace {

constexpr TimeInterval readTimeout = 30;
constexpr std::string_view variable = "VALUE";

} // namespace

AptUpdateSetting::AptUpdateSetting(std::string aptConfig, std::filesystem::path root)
    : aptConfig_(std::move(aptConfig)), dropIn_(OrviaPaths::underRoot(root, OrviaPaths::aptDropIn)),
      formerDropIn_(OrviaPaths::underRoot(root, OrviaPaths::formerAptDropIn)),
      mainFile_(dropIn_.parent_path().parent_path() / "apt.conf") {}

std::optional<std::string> AptUpdateSetting::valueFromShellOutput(std::string_view output) {
    const std::string prefix = std::string(variable) + "='";
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        // A bare "VALUE='" also ends with a quote; the size check keeps that quote from being
        // taken as its own closing quote.
        if (!line.starts_with(prefix) || !line.ends_with('\'') || line.size() < prefix.size() + 1) continue;
        line = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // apt-config writes a quote inside the value as '\''.
        std::string value;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // For `it'\''s` this yields "it's": `i += 3` plus the loop's increment skips all four
            // characters.
            if (line.substr(i).starts_with("'\\''")) {
                value += '\'';
                i += 3;
            } else {
                value += line[i];
            }
        }
        // The first matching line wins; any later ones are ignored.
        return UnicodeText::trimmed(value);
    }
    return std::nullopt;
}

std::optional<std::string> AptUpdateSetting::read() {
    const std::string fingerprint = configurationFingerprint();
    // There are two cache slots, one for fingerprints with a drop-in present ('+') and one
    // without, so switching between deferred and restored keeps the answer for the other state.
    auto& answer = answers_[fingerprint.starts_with('+') ? 1 : 0];
    // An answer is reused only while the fingerprint matches exactly. Any change to another file's
    // identity, size or times makes apt-config run again.
    if (answer && answer->fingerprint == fingerprint) return answer->value;
    // Cleared before the run, so a failed run or an exception leaves no stale answer in this slot.
    answer.reset();
    try {
        auto result = Shell::run(aptConfig_, {"shell", std::string(variable), std::string(key)}, std::nullopt,
                                 std::nullopt, readTimeout);
        if (!result.ok()) return std::nullopt;
        answer = Answer{fingerprint, valueFromShellOutput(result.stdout)};
        return answer->value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string AptUpdateSetting::configurationFingerprint() const {
    // Our drop-in counts by its presence only: it is rewritten whole at every
    // deferral, always with the same text.
    struct stat info {};
    // The presence of either drop-in path gives '+'.
    std::string text = ::lstat(dropIn_.c_str(), &info) == 0 || ::lstat(formerDropIn_.c_str(), &info) == 0 ? "+" : "-";
    for (const auto& file : AptConfigFiles::inReadingOrder(dropIn_.parent_path(), mainFile_)) {
        if (file == dropIn_ || file == formerDropIn_) continue;
        // `stat` follows links, so changes to a link's target change the fingerprint.
        if (::stat(file.c_str(), &info) != 0) continue;
        // NUL separators keep one path from running into the next field.
        text += file.string() + '\0' + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' +
                std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.' +
                std::to_string(info.st_mtim.tv_nsec) + ':' + std::to_string(info.st_ctim.tv_sec) + '.' +
                std::to_string(info.st_ctim.tv_nsec) + '\0';
    }
    return text;
}

void AptUpdateSetting::deferUpdates() {
    // Writes one statement setting the key to "0", replacing any earlier drop-in whole.
    AtomicFile::write(dropIn(), std::string(key) + " \"0\";\n", 0644);
}

// The original value is not written back. Removing the drop-ins lets whatever the other files set
// take effect again.
void AptUpdateSetting::restore(const std::string&) { removeDropIns(); }

bool AptUpdateSetting::removeLeftover() { return removeDropIns(); }

bool AptUpdateSetting::removeDropIns() {
    bool removed = false;
    for (const auto& path : {dropIn_, formerDropIn_}) {
        // A path that is already missing is fine. Any other failure throws, possibly after the
        // first path was already removed.
        if (::unlink(path.c_str()) == 0) removed = true;
        else if (errno != ENOENT) throw fileFailure(errno, "cannot remove", path);
    }
    return removed;
}

std::optional<std::string> AptUpdateSetting::overridingSource() {
    std::optional<std::string> last;
    for (const auto& file : AptConfigFiles::inReadingOrder(dropIn_.parent_path(), mainFile_)) {
        if (file == dropIn_ || file == formerDropIn_) continue;
        try {
            // Later files override earlier ones, so the last file that sets the key is kept.
            if (AptConfigFiles::setsKey(FileText::read(file), key)) last = file.string();
        } catch (const std::exception&) {
            // A file apt cannot read either sets nothing.
        }
    }
    return last;
}

} // namespace orvia
