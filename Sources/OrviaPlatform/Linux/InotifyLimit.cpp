/*
 * Reads both watch limits under root and returns the smaller positive one. An unreadable, zero or
 * negative value is skipped, so when only one limit reads as positive, that one is returned.
 */
#include "OrviaPlatform/Linux/InotifyLimit.hpp"

#include <algorithm>

#include "OrviaPlatform/Linux/SysfsValue.hpp"

namespace orvia::InotifyLimit {

std::optional<std::size_t> userWatches(const std::filesystem::path& root) {
    std::optional<std::size_t> smallest;
    for (const char* file : {"proc/sys/fs/inotify/max_user_watches", "proc/sys/user/max_inotify_watches"}) {
        auto value = SysfsValue::integer(root / file);
        if (!value || *value <= 0) continue;
        const auto watches = static_cast<std::size_t>(*value);
        smallest = smallest ? std::min(*smallest, watches) : watches;
    }
    return smallest;
}

} // namespace orvia::InotifyLimit
