#pragma once

#include <utility>
#include <variant>

namespace orvia {

/// The failure half of an `Expected`: `return Unexpected(reason);`.
template <class E>
struct Unexpected {
    E error;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

/// A value, or the reason there is none. For operations whose failure is an
/// ordinary outcome on a path that must stay cheap (a hook finding no service
/// is one): no exception is thrown to report it. The throwing interface wraps
/// the same operation, so each exists once.
template <class T, class E>
class Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool hasValue() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return hasValue(); }

    /// Only when `hasValue()`.
    T& operator*() & { return *std::get_if<0>(&state_); }
    const T& operator*() const& { return *std::get_if<0>(&state_); }
    T* operator->() { return std::get_if<0>(&state_); }
    const T* operator->() const { return std::get_if<0>(&state_); }

    /// Only when not `hasValue()`.
    E& error() & { return *std::get_if<1>(&state_); }
    const E& error() const& { return *std::get_if<1>(&state_); }

private:
    std::variant<T, E> state_;
};

} // namespace orvia
