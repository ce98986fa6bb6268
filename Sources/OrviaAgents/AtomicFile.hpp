#pragma once

#include <filesystem>
#include <string_view>

namespace orvia::AtomicFile {

/// Replaces the file at `path` with `bytes` in one step, so a reader sees
/// either the old file or the new one, never a part. The new file keeps the
/// old one's permission bits (a private file stays private); a new file gets
/// the usual 0666 less the umask. When `path` is a symbolic link, the file it
/// points to is written and the link stays. The folder must exist. Fails with
/// std::system_error, leaving the old file as it was.
void write(const std::filesystem::path& path, std::string_view bytes);

} // namespace orvia::AtomicFile
