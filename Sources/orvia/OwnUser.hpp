#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace orvia::OwnUser {

/// Why `command` must not run here, in one line for standard error; nothing
/// when it may. The commands that set Orvia up write in the home of whoever
/// runs them (hooks, the user unit, the service's folders): run by root for
/// another user (SUDO_UID or PKEXEC_UID set and not 0) they would set Orvia up
/// for root, or leave root's files in the user's home; and no one writes in a
/// home that is not their own. `homeOwner`: the home folder's owner, nothing
/// when it is not there.
std::optional<std::string> refusal(const std::string& command, uid_t effectiveUID,
                                   const std::map<std::string, std::string>& environment,
                                   const std::filesystem::path& home, std::optional<uid_t> homeOwner);

/// The same for this process.
std::optional<std::string> refusal(const std::string& command);

} // namespace orvia::OwnUser
