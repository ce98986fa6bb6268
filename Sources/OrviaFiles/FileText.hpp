#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "OrviaFiles/FileJudge.hpp"

namespace orvia::FileText {

/// The whole file's bytes. Only a regular file (or a link to one) is read:
/// a FIFO, device, socket or folder in the file's place is refused at once
/// rather than waited on. Fails with std::system_error naming the path when
/// the file is missing, is not a regular file, or cannot be read.
std::string read(const std::filesystem::path& path);

/// The whole file's bytes, or nothing when no file is there (also when a
/// folder on its path is a plain file, or a link dangles). Any other failure
/// (no permission, a folder or FIFO in the file's place) still throws
/// std::system_error, so a caller never mistakes an unreadable file for a
/// missing one and replaces it.
std::optional<std::string> readIfPresent(const std::filesystem::path& path);

/// As above for a file of the user's own folders: a link at `path` is not
/// followed, and `judge` has its say on the file before it is opened for
/// reading (`openJudgedFirst`); throws what it throws. A file of more than
/// `maxBytes`, by its size when opened or by what a read finds, throws
/// FileTooLargeError ("will not use <path>: ..."): no more than `maxBytes`
/// and a block are ever read, so a huge or growing file costs neither time
/// nor memory.
std::optional<std::string> readIfPresent(const std::filesystem::path& path, const FileJudge& judge,
                                         std::uintmax_t maxBytes);

} // namespace orvia::FileText
