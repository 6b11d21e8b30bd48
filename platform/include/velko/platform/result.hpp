// A small result type in the shape of std::expected.
//
// GCC 12 has std::expected only in C++23 mode and clang 14 (the fuzzing compiler) not at all with
// this libstdc++, so the project keeps its own. Its surface is the subset of std::expected that the
// code uses, so that moving to the standard type later is a rename.
#pragma once

#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <optional>
#include <variant>

namespace velko {

template <class E> class Unexpected {
public:
    explicit Unexpected(E error) : m_error(std::move(error)) {}
    E& error() & { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    E m_error;
};

template <class E> Unexpected(E) -> Unexpected<E>;

inline Unexpected<std::string> fail(std::string message) {
    return Unexpected<std::string>(std::move(message));
}

template <class T, class E = std::string> class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    // clang-format 14 reads a requires-clause as part of the declaration that follows it.
    // clang-format off
    template <class U = T>
        requires std::is_constructible_v<T, U&&>
    Result(U&& value) : m_state(std::in_place_index<0>, std::forward<U>(value)) {}
    template <class G>
        requires std::is_constructible_v<E, G&&>
    Result(Unexpected<G> error) : m_state(std::in_place_index<1>, std::move(error).error()) {}
    // clang-format on

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return checked_value(); }
    const T& value() const& { return const_cast<Result*>(this)->checked_value(); }
    T&& value() && { return std::move(checked_value()); }
    T& operator*() & { return checked_value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(checked_value()); }
    T* operator->() { return &checked_value(); }
    const T* operator->() const { return &value(); }

    template <class U> T value_or(U&& fallback) const& {
        return has_value() ? std::get<0>(m_state) : T(std::forward<U>(fallback));
    }

    E& error() & { return checked_error(); }
    const E& error() const& { return const_cast<Result*>(this)->checked_error(); }
    E&& error() && { return std::move(checked_error()); }

private:
    // Reading the wrong side is a broken invariant: stop at once rather than read garbage.
    T& checked_value() {
        if (m_state.index() != 0) std::abort();
        return std::get<0>(m_state);
    }
    E& checked_error() {
        if (m_state.index() != 1) std::abort();
        return std::get<1>(m_state);
    }

    std::variant<T, E> m_state;
};

template <class E> class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    // clang-format off
    template <class G>
        requires std::is_constructible_v<E, G&&>
    Result(Unexpected<G> error) : m_error(std::in_place, std::move(error).error()) {}
    // clang-format on

    bool has_value() const { return !m_error.has_value(); }
    explicit operator bool() const { return has_value(); }
    void value() const {
        if (m_error) std::abort();
    }
    E& error() & {
        if (!m_error) std::abort();
        return *m_error;
    }
    const E& error() const& {
        if (!m_error) std::abort();
        return *m_error;
    }

private:
    std::optional<E> m_error;
};

} // namespace velko
