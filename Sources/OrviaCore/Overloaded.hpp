#pragma once

namespace orvia {

/// One visitor made of several lambdas, one per case of a variant.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};

} // namespace orvia
