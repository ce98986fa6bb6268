#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace orvia {

/// apt's own configuration files as apt reads them, for telling which file
/// sets a key last.
namespace AptConfigFiles {

/// The files apt reads, in its order: the regular files of `parts` whose
/// names it accepts (letters, digits, "_", "-", ":" and ".", no leading or
/// trailing ".", no extension or ".conf"), sorted by name, then `main` when
/// it is a regular file.
std::vector<std::filesystem::path> inReadingOrder(const std::filesystem::path& parts,
                                                  const std::filesystem::path& main);

/// Whether the configuration text sets `key` (apt compares keys without
/// regard to case), either as a whole key ("A::B::C "1";"), inside scopes
/// ("A::B { C "1"; };"), or by clearing it or a key above it ("#clear A::B;").
/// Comments ("//", "#", "/* */") are skipped; included files are not followed.
bool setsKey(std::string_view text, std::string_view key);

} // namespace AptConfigFiles

} // namespace orvia
