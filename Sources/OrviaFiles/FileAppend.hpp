#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaFiles/FileJudge.hpp"

namespace orvia::FileAppend {

/// `path` opened for appending as `append` opens it (created with `mode`
/// less the umask when missing), to write to later or hand to a program as
/// its output: a FIFO, device or folder in its place is refused at once
/// ("not a regular file"), never waited on, and the descriptor blocks as
/// usual once open. Fails with std::system_error naming the path. With a
/// `judge`, a link at `path` is not followed and `judge` has its say on the
/// open file before it is handed over (`openJudged`).
FileDescriptor open(const std::filesystem::path& path, mode_t mode = 0600, const FileJudge& judge = {});

/// Adds `bytes` at the end of the file at `path`, creating it when missing,
/// in one open (O_APPEND | O_CREAT): never truncates, and appends from
/// several writers land whole, one after another. A new file gets `mode`
/// less the umask; an existing one keeps its mode. A FIFO, device or folder
/// in the file's place is refused at once rather than waited on. The folder
/// must exist. Fails with std::system_error naming the path (never the bytes).
/// A `judge` has its say before the first byte, as for `open`.
void append(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600, const FileJudge& judge = {});

/// Whether the file's last byte is anything but a line feed: its last line
/// was cut short. False for a missing or empty file. Reads that one byte
/// only. Fails with std::system_error naming the path. A `judge` has its say
/// first, as for `open`.
bool endsMidLine(const std::filesystem::path& path, const FileJudge& judge = {});

} // namespace orvia::FileAppend
