#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace orvia {

/// How this process sees file owners. In a user namespace (a container, a
/// toolbox, Flatpak) every uid outside its map, root's included, shows as
/// the overflow uid.
namespace UserNamespace {

/// The overflow uid when this process runs in a user namespace whose map
/// leaves it out; nothing in the initial one (its uid map the identity
/// `0 0 4294967295`), where the map holds it, or when `proc` cannot tell.
std::optional<uid_t> unmappedOwner(const std::filesystem::path& proc = "/proc");

} // namespace UserNamespace

} // namespace orvia
