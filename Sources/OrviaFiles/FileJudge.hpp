#pragma once

#include <filesystem>
#include <sys/types.h>

#include <functional>

#include "OrviaFiles/FileDescriptor.hpp"

namespace orvia {

/// Judges a file of the user's own folders before anything is read from or
/// written to it: called with the file as opened, without following a link
/// (a link there is opened as itself, O_PATH), and throws to refuse it.
using FileJudge = std::function<void(int fd, const std::filesystem::path& path)>;

/// `path` opened with `flags` (and `mode` when it creates the file). With a
/// `judge`, a link at `path` is not followed, and `judge` has its say on
/// what was opened, a link itself included, before the descriptor is handed
/// over; without one, this is a plain open. Retries after EINTR. Throws
/// what `judge` throws; a failed open gives -1 with errno set.
FileDescriptor openJudged(const std::filesystem::path& path, int flags, mode_t mode, const FileJudge& judge);

/// `path` judged before it is opened for `flags` (no O_CREAT): opened as
/// itself first (O_PATH, no link followed), so `judge` has its say even on
/// a file the caller may not open, then opened again through that
/// descriptor, never by its name. Throws what `judge` throws; a failed open
/// gives -1 with errno set, ENOENT or ENOTDIR only when nothing is at `path`.
FileDescriptor openJudgedFirst(const std::filesystem::path& path, int flags, const FileJudge& judge);

} // namespace orvia
