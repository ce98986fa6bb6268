#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "OrviaKit/TrustRule.hpp"

namespace orvia {

/// The folder the trust rule holds against a configuration or state folder
/// and the "orvia" folder in it, found once they have been refused: the
/// first of those two, then the folders above them, whose own mode, owner
/// or ACL the rule refuses. A fault only on a link on the way is not found.
struct FolderFault {
    std::filesystem::path folder;
    /// It is the user's or root's, so others may write it: `chmod go-w`
    /// mends it, since with an ACL the group bits are its mask. Otherwise it
    /// belongs to another user.
    bool ownersOwn = false;

    /// The first faulty folder on the way to `base` and base/orvia; nothing
    /// when none of them is.
    static std::optional<FolderFault> find(const std::filesystem::path& base, const TrustRule& rule = TrustRule());

    /// "; run `chmod go-w <folder>`" for a folder the user may mend; empty
    /// for another user's.
    std::string remedy() const;
};

} // namespace orvia
