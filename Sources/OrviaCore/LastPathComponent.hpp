#pragma once

#include <string>
#include <string_view>

namespace orvia {

/// A folder's own name, as reports and status texts show it: trailing
/// slashes are ignored, a path of only slashes is the root "/", and "" stays "".
inline std::string lastPathComponent(std::string_view path) {
    auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return path.empty() ? "" : "/";
    std::string_view trimmed = path.substr(0, end + 1);
    auto slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

} // namespace orvia
