#pragma once

#include <cstddef>
#include <string>

namespace orvia {

/// `digits` lower-case hexadecimal digits from the operating system's random
/// source. Never from a seeded generator: ticket ids made from these are
/// what a phone presents to approve a tool call, so they must not be
/// guessable. Throws std::system_error if the kernel gives no randomness.
std::string randomHex(std::size_t digits);

} // namespace orvia
