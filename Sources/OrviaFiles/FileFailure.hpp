#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace orvia {

/// The error every file primitive throws: "<what> <path>" and the errno text.
/// It names the file, never its content (some files hold secrets).
inline std::system_error fileFailure(int code, const std::string& what, const std::filesystem::path& path) {
    return std::system_error(code, std::generic_category(), what + " " + path.string());
}

} // namespace orvia
