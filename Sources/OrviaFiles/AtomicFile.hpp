#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace orvia::AtomicFile {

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
/// its first byte. Use 0600 for a file that holds a secret.
void write(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

} // namespace orvia::AtomicFile
