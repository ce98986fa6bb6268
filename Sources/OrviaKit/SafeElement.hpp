#pragma once

#include <cstdint>
#include <vector>

namespace orvia {

/// The element at `index`, or null when the index lies outside the array
/// (negative ones included). Indexes from the phone are never trusted.
template <class T> const T* safeElement(const std::vector<T>& values, int64_t index) {
    if (index < 0 || static_cast<uint64_t>(index) >= values.size()) return nullptr;
    return &values[static_cast<std::size_t>(index)];
}

} // namespace orvia
