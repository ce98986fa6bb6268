#include "OrviaPlatform/ProcessFreezer.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>
#include <unordered_set>

#include "OrviaPlatform/ProcessInfoReader.hpp"

namespace orvia {

namespace {

// Linux keeps only this many bytes of a process name (/proc/<pid>/comm).
constexpr std::size_t processNameLimit = 15;

// Never signalled by anything here: the kernel's own ids, init, ourselves and whoever started us.
bool isUntouchable(int32_t pid) {
    return pid < 2 || pid == ::getpid() || pid == ::getppid();
}

bool isNeverFreezeName(const std::string& name) {
    const auto& names = ProcessFreezer::neverFreeze();
    if (names.contains(name)) return true;
    // "gnome-terminal-server" runs as "gnome-terminal-": a name cut at the limit matches the longer entry.
    return name.size() == processNameLimit && std::any_of(names.begin(), names.end(), [&](const std::string& entry) {
               return entry.size() > processNameLimit && entry.starts_with(name);
           });
}

} // namespace

const std::set<std::string>& ProcessFreezer::neverFreeze() {
    static const std::set<std::string> names{
        "launchd", "login", "loginwindow", "WindowServer", "sshd", "tmux", "screen", "mosh-server", "Terminal",
        "iTerm2", "Ghostty", "ghostty", "Alacritty", "alacritty", "kitty", "WezTerm", "wezterm-gui", "Warp", "stable",
        "Hyper", "Code", "Code Helper", "Cursor", "Cursor Helper", "Electron", "Finder", "Dock",
        // Their counterparts on a Linux desktop: init, session and display servers, terminals, editors.
        "systemd", "init", "gnome-terminal-server", "konsole", "xterm", "xfce4-terminal", "tilix", "terminator",
        "foot", "gnome-shell", "plasmashell", "Xorg", "Xwayland", "tmux: server", "code", "cursor"};
    return names;
}

bool ProcessFreezer::isFreezable(int32_t pid, const ProcessHost& host) {
    if (isUntouchable(pid)) return false;
    if (isNeverFreezeName(ProcessInfoReader::name(pid, host.root).value_or(""))) return false;
    const auto executable = ProcessInfoReader::path(pid, host.root);
    return !executable || !neverFreeze().contains(std::filesystem::path(*executable).filename().string());
}

std::vector<int32_t> ProcessFreezer::freeze(int32_t root, const ProcessHost& host, const Recorder& record) {
    if (!isFreezable(root, host)) return {};
    const int probe = host.sendSignal(root, 0);
    if (probe != 0 && probe != EPERM) return {};

    std::unordered_set<int32_t> known{root};
    // Only the root is checked against the never-freeze names: below an agent everything is its work.
    auto newDescendants = [&] {
        std::vector<int32_t> found;
        for (int32_t pid : ProcessInfoReader::descendants(root, host.root))
            if (!isUntouchable(pid) && known.insert(pid).second) found.push_back(pid);
        return found;
    };
    auto recordBeforeStopping = [&](const std::vector<int32_t>& pids) {
        if (!record || pids.empty()) return;
        std::vector<ProcessIdentity> identities;
        for (int32_t pid : pids) identities.push_back({pid, ProcessInfoReader::startTime(pid, host.root)});
        record(identities);
    };

    std::vector<int32_t> stopped;
    auto stop = [&](int32_t pid) {
        if (host.sendSignal(pid, SIGSTOP) == 0) stopped.push_back(pid);
    };
    std::vector<int32_t> first{root};
    for (int32_t pid : newDescendants()) first.push_back(pid);
    recordBeforeStopping(first);
    std::for_each(first.begin(), first.end(), stop);
    // Children started while the scan ran are found once their parents stand still.
    auto added = newDescendants();
    recordBeforeStopping(added);
    std::for_each(added.begin(), added.end(), stop);
    return stopped;
}

void ProcessFreezer::thaw(int32_t root, const std::vector<int32_t>& alsoThaw, const ProcessHost& host) {
    std::vector<int32_t> pids;
    std::unordered_set<int32_t> listed;
    auto add = [&](int32_t pid) {
        if (listed.insert(pid).second) pids.push_back(pid);
    };
    std::for_each(alsoThaw.begin(), alsoThaw.end(), add);
    for (int32_t pid : ProcessInfoReader::descendants(root, host.root)) add(pid);

    for (int32_t pid : pids) {
        if (isUntouchable(pid) || pid == root) continue;
        host.sendSignal(pid, SIGCONT);
    }
    // The root goes last so it never runs while its children are still stopped.
    if (!isUntouchable(root)) host.sendSignal(root, SIGCONT);
}

void ProcessFreezer::thaw(const std::vector<int32_t>& pids, const ProcessHost& host) {
    for (int32_t pid : pids) {
        if (!isUntouchable(pid)) host.sendSignal(pid, SIGCONT);
    }
}

} // namespace orvia
