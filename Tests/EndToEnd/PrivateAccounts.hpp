#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/FileText.hpp"
#include "TestSupport/NeedsRoot.hpp"

namespace orvia::testing {

/// Accounts that exist only for the programs a test runs: copies of
/// /etc/passwd and /etc/group with lines of the test's own, bound over the
/// real ones in a private mount namespace for each command. Nothing of the
/// machine's databases changes, and tests in parallel never meet. Needs root:
/// for anyone else the test is marked skipped and nothing is written.
class PrivateAccounts {
public:
    PrivateAccounts(const std::vector<std::string>& users, const std::vector<std::string>& groups) {
        if (!runsAsRoot("private accounts are bound over /etc in a mount namespace")) return;
        writeWith(passwd(), "/etc/passwd", users);
        writeWith(group(), "/etc/group", groups);
    }

    /// The command line that runs `arguments` as `uid`:`gid` (no other
    /// groups) with `umask`, seeing the private accounts.
    std::vector<std::string> command(uid_t uid, gid_t gid, const std::string& umask,
                                     const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script,
                                         "sh", passwd().string(), group().string(), std::to_string(uid),
                                         std::to_string(gid), umask};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

private:
    static constexpr const char* script = R"(set -e
mount --bind "$1" /etc/passwd
mount --bind "$2" /etc/group
uid=$3 gid=$4 mask=$5
shift 5
umask "$mask"
exec /usr/bin/setpriv --reuid="$uid" --regid="$gid" --clear-groups -- "$@"
)";

    std::filesystem::path passwd() const { return folder_.path() / "passwd"; }
    std::filesystem::path group() const { return folder_.path() / "group"; }

    static void writeWith(const std::filesystem::path& file, const char* original, const std::vector<std::string>& lines) {
        std::string text = readFileText(original);
        if (!text.empty() && text.back() != '\n') text += '\n';
        for (const auto& line : lines) text += line + "\n";
        writeFileText(file, text);
        std::filesystem::permissions(file, std::filesystem::perms(0644));
    }

    TemporaryDirectory folder_;
};

} // namespace orvia::testing
