#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace orvia::AtomicFile {

/// What a write does with a symbolic link at its path.
enum class AtLink {
    /// Writes the file it points to; the link stays.
    writeThrough,
    /// Replaces the link itself with the new file, as it would a file: what
    /// the link pointed to is left as it was. For the files of the user's
    /// own folders, where no link may lead elsewhere.
    replace,
};

/// Replaces the file at `path` with `bytes` in one step, so a reader sees
/// either the old file or the new one, never a part: the bytes go to a
/// temporary file in the same folder, which is synced and renamed over the
/// old one. The new file keeps the old one's permission bits (a private file
/// stays private); a new file gets the usual 0666 less the umask. When `path`
/// is a symbolic link, the file it points to is written and the link stays.
/// The folder must exist. Fails with std::system_error naming the path (never
/// the bytes), leaving the old file as it was and no temporary file behind.
void write(const std::filesystem::path& path, std::string_view bytes);

/// As above, but the new file has exactly the permission bits `mode`,
/// whatever the umask or the old file's mode, and never wider ones at any
/// moment: the temporary file is created owner-only and set to `mode` before
/// its first byte. Use 0600 for a file that holds a secret. `atLink` says
/// what becomes of a symbolic link at `path`.
void write(const std::filesystem::path& path, std::string_view bytes, mode_t mode, AtLink atLink = AtLink::writeThrough);

} // namespace orvia::AtomicFile
