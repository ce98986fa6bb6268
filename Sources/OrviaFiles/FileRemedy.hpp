#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvia {

/// What is wrong at a file that could not be used, and what the user runs to
/// mend it: the one place every file of the service, its log and its lock
/// take that advice from.
namespace FileRemedy {

/// The cause found at `file` for a use that failed with the error number
/// `code`, with what to run: "a folder is in its place; run `rm -r …`",
/// "Permission denied: it belongs to another user (uid N); run `sudo chown
/// $USER …`", "… its mode is 000; run `chmod 600 …`", a closed folder, a
/// file where a folder on its way should be ("Not a directory: … is not a
/// folder; run `rm …`"), a full disk, a folder on the way on a read-only
/// file system ("Read-only file system: … is read-only; make its disk
/// writable", also for a missing file that could not be made there); else
/// the error's own text.
std::string cause(const std::filesystem::path& file, int code);

/// What stands where a folder on the way to `file` should be (a file, or a
/// link to one): what makes its use fail with "Not a directory". Nothing
/// when every folder there is one, or is missing.
std::optional<std::filesystem::path> nonFolderAbove(const std::filesystem::path& file);

/// The nearest of `file` and the folders on its way that exists, when it
/// lies on a read-only file system; nothing otherwise.
std::optional<std::filesystem::path> readOnlyPlace(const std::filesystem::path& file);

/// What keeps `program`, a file that is there, from running as a program of
/// this user on this computer, with what to run where a command mends it:
/// "it is not executable; run `chmod +x …`", a disk mounted noexec, "it is
/// empty", "it is not a program for this computer (…)", a script whose
/// interpreter is gone, not a regular file. Nothing when none of these is
/// found (a library it needs may still be missing).
std::optional<std::string> programCause(const std::filesystem::path& program);

} // namespace FileRemedy

} // namespace orvia
