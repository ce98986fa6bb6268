#pragma once

#include <cstdint>
#include <filesystem>

#include "OrviaFiles/FileJudge.hpp"

namespace orvia::FileRotation {

/// The older generation of the file at `path`: the same path with ".1" added.
std::filesystem::path olderGeneration(const std::filesystem::path& path);

/// Moves the file at `path` to its older generation, replacing the one there,
/// when it is larger than `bound`. Whether it moved. With a `judge`, only
/// regular files are moved or deleted, each opened as itself (a link is
/// never followed) and judged first: the file at `path`, then an older
/// generation found there; what the judge throws leaves here, with nothing
/// moved or deleted. Throws nothing else.
bool rotateIfAbove(const std::filesystem::path& path, std::uintmax_t bound, const FileJudge& judge = {});

/// Moves the file that `fd` has open from `path` to its older generation,
/// replacing a regular file there; each file is judged as `rotateIfAbove`
/// judges them. False, with nothing moved, when the file at `path` is not
/// the one open as `fd` (moved or replaced since it was opened). Throws what
/// `judge` throws, and `std::system_error` naming the file when the older
/// generation is no regular file or cannot be replaced, or the move fails.
bool moveAside(int fd, const std::filesystem::path& path, const FileJudge& judge);

/// The same for the regular file that descriptor `fd` of this process writes
/// to (standard output sent to a log file by systemd, say): the file is moved
/// when it is larger than `bound`, and `fd` then writes to a new file in its
/// place, with the old one's mode and owner. A file that is no longer at the
/// path it was opened as is left alone, and a new file is only created where
/// nothing is in the way, never through a symbolic link. Whether it moved;
/// never throws.
bool rotateOutput(int fd, std::uintmax_t bound);

} // namespace orvia::FileRotation
