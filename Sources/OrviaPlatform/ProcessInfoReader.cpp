#include "OrviaPlatform/ProcessInfoReader.hpp"

#include <cerrno>
#include <map>
#include <string_view>
#include <unordered_set>

namespace orvia {

namespace {

namespace fs = std::filesystem;

// At most this many ancestors are examined above the hook process.
constexpr int maxAncestorSteps = 12;

// "claude.exe" for "claude": npm installs Claude Code's native binary under that name.
bool isNameWithExtension(std::string_view fileName, std::string_view candidate) {
    if (!fileName.starts_with(candidate) || fileName.size() < candidate.size() + 2) return false;
    std::string_view rest = fileName.substr(candidate.size());
    return rest.front() == '.' && rest.find('.', 1) == std::string_view::npos;
}

} // namespace

bool ProcessInfoReader::looksLike(const std::string& processName, const std::string& executable,
                                  const std::vector<std::string>& names) {
    // The file name as std::filesystem::path::filename gives it, without splitting the whole path.
    const std::string_view executableName = std::string_view(executable).substr(executable.rfind('/') + 1);
    for (const auto& candidate : names) {
        if (processName == candidate || executableName == candidate || executableName.starts_with(candidate + "-") ||
            isNameWithExtension(executableName, candidate) || executable.find("/" + candidate + "/") != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool ProcessInfoReader::LookupFailure::gone() const { return code == ENOENT || code == ESRCH; }

const std::set<std::string>& ProcessInfoReader::shellNames() {
    static const std::set<std::string> names{"sh", "bash", "zsh", "dash", "fish", "env", "orvia"};
    return names;
}

bool ProcessInfoReader::matches(int32_t pid, const std::vector<std::string>& names, const fs::path& root) {
    if (names.empty()) return false;
    return looksLike(name(pid, root).value_or(""), path(pid, root).value_or(""), names);
}

std::optional<int32_t> ProcessInfoReader::findAgentAncestor(int32_t from, const std::vector<std::string>& names,
                                                            const fs::path& root) {
    return findAgentAncestor(
        from,
        [&](int32_t pid, const std::string& processName) {
            return !names.empty() && looksLike(processName, path(pid, root).value_or(""), names);
        },
        root);
}

std::optional<int32_t> ProcessInfoReader::findAgentAncestor(int32_t from, const AgentTest& isAgent,
                                                            const fs::path& root) {
    std::optional<int32_t> fallback;
    // A broken table can lead back to a process already examined; `from` is never a candidate.
    std::unordered_set<int32_t> examined{from};
    // One stat read per process gives its name and the next step up: the hook
    // walks these on every event.
    auto current = nameAndParent(from, root);
    for (int step = 0; step < maxAncestorSteps && current; ++step) {
        const int32_t ancestor = current->parent;
        if (ancestor <= 1 || !examined.insert(ancestor).second) break;
        auto entry = nameAndParent(ancestor, root);
        const std::string processName = entry ? entry->name : name(ancestor, root).value_or("");
        if (isAgent(ancestor, processName)) return ancestor;
        if (!fallback && !shellNames().contains(processName)) fallback = ancestor;
        current = std::move(entry);
    }
    return fallback;
}

std::vector<int32_t> ProcessInfoReader::descendants(int32_t of, const fs::path& root) {
    std::map<int32_t, std::vector<int32_t>> children;
    for (int32_t pid : allPIDs(root)) {
        if (auto ppid = parent(pid, root)) children[*ppid].push_back(pid);
    }

    std::vector<int32_t> result;
    std::unordered_set<int32_t> seen{of};
    std::vector<int32_t> stack = children[of];
    while (!stack.empty()) {
        int32_t pid = stack.back();
        stack.pop_back();
        if (!seen.insert(pid).second) continue;
        result.push_back(pid);
        const auto& below = children[pid];
        stack.insert(stack.end(), below.begin(), below.end());
    }
    return result;
}

} // namespace orvia
