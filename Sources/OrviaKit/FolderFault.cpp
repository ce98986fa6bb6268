#include "OrviaKit/FolderFault.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "OrviaKit/AccessControlList.hpp"

namespace orvia {

namespace fs = std::filesystem;

std::optional<FolderFault> FolderFault::find(const fs::path& base, const TrustRule& rule) {
    // Where the links lead, as the rule follows them; one not there is not judged.
    std::vector<fs::path> entries, above;
    for (const auto& folder : {base / "orvia", base}) {
        std::error_code error;
        auto real = fs::canonical(folder, error);
        if (error) continue;
        for (auto up = real.parent_path();; up = up.parent_path()) {
            if (std::find(above.begin(), above.end(), up) == above.end()) above.push_back(up);
            if (up == up.root_path()) break;
        }
        entries.push_back(std::move(real));
    }
    auto judge = [&](const fs::path& folder, bool entry) -> std::optional<FolderFault> {
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
        std::optional<AccessControlList> acl;
        if ((info.st_mode & S_IWGRP) != 0)
            if (auto read = AccessControlList::read(folder, false)) acl = *read;
        const auto why = entry ? rule.distrustEntry(folder, info, acl) : rule.distrustAbove(folder, folder, info, acl);
        if (!why) return std::nullopt;
        return FolderFault{folder, info.st_uid == rule.user() || info.st_uid == 0};
    };
    for (const auto& folder : entries)
        if (auto fault = judge(folder, true)) return fault;
    for (const auto& folder : above)
        if (auto fault = judge(folder, false)) return fault;
    return std::nullopt;
}

std::string FolderFault::remedy() const {
    return ownersOwn ? "; run `chmod go-w " + folder.string() + "`" : std::string();
}

} // namespace orvia
