#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace orvia::InotifyLimit {

/// The inotify watches the user may hold: the smaller of the kernel's limit
/// (proc/sys/fs/inotify/max_user_watches) and that of the user namespace
/// the program runs in (proc/sys/user/max_inotify_watches, a container's
/// own), read under `root`; none when neither reads as a positive number.
std::optional<std::size_t> userWatches(const std::filesystem::path& root = "/");

} // namespace orvia::InotifyLimit
