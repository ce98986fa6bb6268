#include "OrviaMenu/ProjectFolder.hpp"

#include <system_error>

namespace orvia {

std::optional<std::filesystem::path> projectFolderToShow(const std::string& cwd) {
    const std::filesystem::path path(cwd);
    if (cwd.empty() || !path.is_absolute()) return std::nullopt;
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return path;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return std::nullopt;
    const std::filesystem::path parent = path.lexically_normal().parent_path();
    if (std::filesystem::is_directory(parent, error)) return parent;
    return std::nullopt;
}

} // namespace orvia
