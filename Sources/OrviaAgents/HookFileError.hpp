#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace orvia {

/// A hooks file, or another file of the agent's configuration, that cannot
/// be edited safely. Raised before any backup or write, so the texts can
/// promise the file was left as it was.
class HookFileError : public std::runtime_error {
public:
    enum class Case { unreadable, notAnObject, eventNotAnArray, notTOML };

    static HookFileError unreadable(const std::filesystem::path& path) {
        return HookFileError(Case::unreadable, path.string(),
                             path.string() + " isn't valid JSON; fix it and try again (Orvia left it untouched)");
    }
    static HookFileError notAnObject(const std::filesystem::path& path) {
        return HookFileError(Case::notAnObject, path.string(),
                             path.string() + " doesn't contain a JSON object; Orvia left it untouched");
    }
    /// An event under "hooks" whose value is not a list of groups: adding to
    /// it would throw away what the user put there.
    static HookFileError eventNotAnArray(const std::filesystem::path& path, const std::string& event) {
        return HookFileError(Case::eventNotAnArray, path.string(),
                             path.string() + " has hooks for \"" + event +
                                 "\" that aren't a JSON array; fix it and try again (Orvia left it untouched)");
    }

    /// A TOML file the parser refuses: the agent refuses it too.
    static HookFileError notTOML(const std::filesystem::path& path) {
        return HookFileError(Case::notTOML, path.string(),
                             path.string() + " isn't valid TOML; fix it and try again (Orvia left it untouched)");
    }

    Case kind() const { return kind_; }
    const std::string& path() const { return path_; }

    friend bool operator==(const HookFileError& a, const HookFileError& b) {
        return a.kind_ == b.kind_ && a.path_ == b.path_ && std::string(a.what()) == b.what();
    }

private:
    HookFileError(Case kind, std::string path, const std::string& text)
        : std::runtime_error(text), kind_(kind), path_(std::move(path)) {}
    Case kind_;
    std::string path_;
};

} // namespace orvia
