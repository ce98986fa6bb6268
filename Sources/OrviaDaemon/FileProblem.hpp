#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvia {

/// What keeps one of the service's files from being used: the text the
/// status's "Files:" line shows, said in the log when it changes rather than
/// at every use, and once more when the file serves again. Takes no lock:
/// its owner guards it.
class FileProblem {
public:
    /// Why `file` cannot be used, from what using it threw, with what to run:
    /// a refusal's own text (it names the file and the remedy already), else
    /// "cannot use <file>: " and the cause found at its place.
    static std::string describe(const std::filesystem::path& file, const std::exception& error);

    /// The problem now: `describe(file, error)` and "; <consequence>". Logged
    /// unless it is what stands already. A failure that may pass (out of
    /// descriptors or memory, interrupted) is no problem of the file: what
    /// stands stays, and the log says it once until the file serves again.
    void set(const std::filesystem::path& file, const std::exception& error, std::string_view consequence);
    /// `file` served: a problem that stood is over, which the log says.
    void clear(const std::filesystem::path& file);

    /// The problem now, when the file was refused (the trust rule's or a
    /// reader's refusal); nothing for any other.
    std::optional<std::string> refusal() const { return refused_ ? text_ : std::nullopt; }
    /// The problem now, when the file could not be used for any other cause
    /// (a folder in its place, a closed folder, a full disk).
    std::optional<std::string> problem() const { return refused_ ? std::nullopt : text_; }

private:
    std::optional<std::string> text_;
    bool refused_ = false;
    /// A failure that may pass was logged since the file last served.
    bool saidPassing_ = false;
};

} // namespace orvia
