#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "OrviaKit/OrviaPaths.hpp"

namespace orvia {

/// Why open at login could not be switched; the text names the file and the
/// system's reason.
struct AutostartError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Open at login: the application's entry in the desktop's autostart folder
/// ($XDG_CONFIG_HOME/autostart). The desktop starts every entry found there
/// when the user logs in, unless the entry says it is hidden or disabled.
class AutostartEntry {
public:
    /// The entry `file` that starts `program`.
    AutostartEntry(std::filesystem::path file, std::filesystem::path program);

    /// The entry of the running program in the user's autostart folder.
    static AutostartEntry forThisProgram(const OrviaPaths::UserDirs& dirs = OrviaPaths::UserDirs::current());
    /// configHome/autostart/orvia.desktop.
    static std::filesystem::path defaultFile(const OrviaPaths::UserDirs& dirs);

    /// Whether the desktop will start the entry at login: it is there, can
    /// be read, and is neither hidden nor disabled. Never fails.
    bool isEnabled() const;
    /// Writes the entry (atomically, making the folder). Throws AutostartError,
    /// also for a program path the entry cannot hold.
    void enable() const;
    /// Removes the entry; nothing to do when there is none. Throws AutostartError.
    void disable() const;

    /// The whole entry as written. Throws AutostartError as `execValue`.
    std::string contents() const;
    /// The value of the Exec key that starts `program` with no arguments:
    /// the path quoted as one argument, then escaped as a key-file string,
    /// so blanks, quotes, `$`, `%` and backslashes in it still name the same
    /// program. Throws AutostartError for a path with a control character
    /// (a line break, a tab), which a desktop entry cannot hold.
    static std::string execValue(const std::string& program);

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& program() const { return program_; }

private:
    std::filesystem::path file_;
    std::filesystem::path program_;
};

} // namespace orvia
