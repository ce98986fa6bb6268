#pragma once

#include <string_view>

namespace orvia::OrviaVersion {

/// The version of all three programs.
inline constexpr std::string_view current = "0.5.0";

} // namespace orvia::OrviaVersion
