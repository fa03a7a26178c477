/*
 * Carries either a value or an error out of a function; the variant's index, or for void whether
 * the optional is empty, says which. A caller tests the Result before reading either side, and
 * value() and error() assert that it holds what was asked for. TRY and TRY_VOID make that test and
 * return the error record from the enclosing function, whose own Result may have another value
 * type but must accept that error type.
 */
#pragma once
// A value or an error: by default an English error text made where the
// failure happened; a library whose callers pick words by the kind of failure
// gives its own error type.

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace base {

struct Error {
    std::string message;
};

// Builds an error from a {fmt} template: `return base::err("cannot write {}", path);`
template<typename... Args>
Error err(fmt::format_string<Args...> format, Args&&... args)
{
    return Error { fmt::format(format, std::forward<Args>(args)...) };
}

// Takes finished text as it is, so braces in it are not read as format fields.
inline Error err(std::string message) { return Error { std::move(message) }; }

// Both constructors are implicit, so a function can return a bare value or a bare error. T and E
// must be different types, or the two would be the same constructor.
template<typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_value(std::in_place_index<0>, std::move(value))
    {
    }
    Result(E error)
        : m_value(std::in_place_index<1>, std::move(error))
    {
    }

    bool is_ok() const { return m_value.index() == 0; }
    bool is_error() const { return m_value.index() == 1; }
    explicit operator bool() const { return is_ok(); }

    T& value() &
    {
        assert(is_ok());
        return std::get<0>(m_value);
    }
    T const& value() const&
    {
        assert(is_ok());
        return std::get<0>(m_value);
    }
    T&& value() &&
    {
        assert(is_ok());
        return std::get<0>(std::move(m_value));
    }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }

    // The text of a base::Error, else the error itself.
    decltype(auto) error() const
    {
        assert(is_error());
        // The parentheses make decltype(auto) deduce a reference into this Result; without them
        // the message would be returned as a copy.
        if constexpr (std::is_same_v<E, Error>)
            return (std::get<1>(m_value).message);
        else
            return (std::get<1>(m_value));
    }
    E const& error_record() const { return std::get<1>(m_value); }

    T value_or(T fallback) const&
    {
        return is_ok() ? std::get<0>(m_value) : std::move(fallback);
    }
    // Moves the value out and drops an error, so it is callable only on a Result being given up.
    std::optional<T> ok() &&
    {
        if (is_ok())
            return std::get<0>(std::move(m_value));
        return std::nullopt;
    }

private:
    std::variant<T, E> m_value;
};

// Success is the empty optional, so a default-made Result is a success.
template<typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error)
        : m_error(std::move(error))
    {
    }

    bool is_ok() const { return !m_error; }
    bool is_error() const { return m_error.has_value(); }
    explicit operator bool() const { return is_ok(); }
    decltype(auto) error() const
    {
        assert(is_error());
        if constexpr (std::is_same_v<E, Error>)
            return (m_error->message);
        else
            return (*m_error);
    }
    E const& error_record() const { return *m_error; }

private:
    std::optional<E> m_error;
};

using Status = Result<void>;

inline Status ok() { return {}; }

}

// Propagates an error out of the enclosing function returning a Result.
#define TRY(expr)                                                         \
    ({                                                                    \
        auto&& tarvel_try_result = (expr);                                \
        if (tarvel_try_result.is_error())                                 \
            return tarvel_try_result.error_record();                      \
        std::move(tarvel_try_result).value();                             \
    })
// For a Result with no value to yield; the loop that runs once makes the macro a single statement,
// also under an if without braces.
#define TRY_VOID(expr)                                                    \
    do {                                                                  \
        auto&& tarvel_try_result = (expr);                                \
        if (tarvel_try_result.is_error())                                 \
            return tarvel_try_result.error_record();                      \
    } while (0)
