#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvia {

/// `count` bytes from the kernel's random source (getrandom), never from a
/// seeded generator: what is made of them guards approvals, topics and
/// set-up codes. Throws std::system_error if the kernel gives no randomness.
std::vector<unsigned char> randomBytes(std::size_t count);

/// `count` characters, each drawn independently and uniformly from
/// `alphabet` (1 to 256 one-byte characters). Bytes that would favour the
/// first characters of the alphabet are thrown away and drawn again.
std::string randomCharacters(std::size_t count, std::string_view alphabet);

} // namespace orvia
