#include "orvia/OwnUser.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "OrviaKit/DecimalUID.hpp"
#include "OrviaKit/OrviaPaths.hpp"

namespace orvia::OwnUser {

std::optional<std::string> refusal(const std::string& command, uid_t effectiveUID,
                                   const std::map<std::string, std::string>& environment,
                                   const std::filesystem::path& home, std::optional<uid_t> homeOwner) {
    if (effectiveUID == 0)
        for (const char* name : {"SUDO_UID", "PKEXEC_UID"}) {
            auto found = environment.find(name);
            if (found == environment.end() || found->second.empty()) continue;
            if (parseDecimalUID(found->second) == 0u) continue;
            return "orvia: run `orvia " + command +
                   "` as yourself, without sudo: it sets Orvia up for the user who runs it (only `orvia helper "
                   "install` and `orvia helper uninstall` need root)";
        }
    if (homeOwner && *homeOwner != effectiveUID)
        return "orvia: the home folder " + home.string() + " belongs to uid " + std::to_string(*homeOwner) +
               ", not to you (uid " + std::to_string(effectiveUID) + "): run `orvia " + command +
               "` as the user whose home it is";
    return std::nullopt;
}

std::optional<std::string> refusal(const std::string& command) {
    std::map<std::string, std::string> environment;
    for (const char* name : {"SUDO_UID", "PKEXEC_UID"})
        if (const char* value = std::getenv(name)) environment[name] = value;
    const auto home = OrviaPaths::home();
    struct stat info {};
    std::optional<uid_t> owner;
    if (::stat(home.c_str(), &info) == 0) owner = info.st_uid;
    return refusal(command, ::geteuid(), environment, home, owner);
}

} // namespace orvia::OwnUser
