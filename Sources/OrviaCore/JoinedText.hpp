#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvia {

/// What plain-text renderings put between their pieces: a space, U+00B7 and a space.
inline constexpr std::string_view kDotSeparator = " \u00B7 ";

/// The pieces with `separator` between them; "" for no pieces.
inline std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(pieces[i]);
    }
    return out;
}

} // namespace orvia
