#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "OrviaCore/Expected.hpp"

namespace orvia {

/// A POSIX access ACL in the form the kernel keeps it, the extended
/// attribute "system.posix_acl_access": a version header, then one entry per
/// user, group, mask and other. Read from the attribute itself rather than
/// through libacl, so the statically linked tool reads it the same way as
/// every other program.
struct AccessControlList {
    enum Tag : std::uint16_t { owner = 0x01, user = 0x02, owningGroup = 0x04, group = 0x08, mask = 0x10, other = 0x20 };
    static constexpr std::uint16_t write = 2;
    /// The read permission (`read` reads an ACL).
    static constexpr std::uint16_t readAccess = 4;

    struct Entry {
        std::uint16_t tag = 0;
        std::uint16_t permissions = 0;
        /// The uid or gid of a named entry.
        std::uint32_t id = 0;
        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> entries;

    bool operator==(const AccessControlList&) const = default;

    /// The attribute's bytes; nothing when they are not an ACL of the known version.
    static std::optional<AccessControlList> parse(std::string_view bytes);

    /// The ACL of `path` (of what a link there points to when
    /// `followLinks`): nothing when it has none or its file system keeps
    /// none, else the error number of a failed read.
    static Expected<std::optional<AccessControlList>, int> read(const std::filesystem::path& path, bool followLinks);

    /// The permissions the mask leaves to named entries and the owning group.
    std::uint16_t maskPermissions() const;
};

} // namespace orvia
