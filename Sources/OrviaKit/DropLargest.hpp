#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace orvia {

/// Removes the items holding the most bytes (`bytesOf`) from `items` until
/// all left hold at most `bound` together.
template <typename Item, typename BytesOf>
void dropLargestBeyond(std::vector<Item>& items, std::size_t bound, BytesOf bytesOf) {
    std::size_t total = 0;
    for (const auto& item : items) total += bytesOf(item);
    while (total > bound) {
        auto largest = std::max_element(items.begin(), items.end(),
                                        [&](const Item& a, const Item& b) { return bytesOf(a) < bytesOf(b); });
        total -= bytesOf(*largest);
        items.erase(largest);
    }
}

} // namespace orvia
