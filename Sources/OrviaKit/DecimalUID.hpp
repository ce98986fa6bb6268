#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvia {

/// A uid written as a plain decimal number: an optional leading "+" and at
/// least one ASCII digit, nothing else, within 32 bits. Blanks, signs other
/// than one leading "+", hexadecimal and empty texts give nothing.
std::optional<uint32_t> parseDecimalUID(std::string_view text);

} // namespace orvia
