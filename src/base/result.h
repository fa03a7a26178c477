#pragma once
// A value or an English error text made where the failure happened.

#include <cassert>
#include <optional>
#include <string>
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

inline Error err(std::string message) { return Error { std::move(message) }; }

template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_value(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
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

    std::string const& error() const
    {
        assert(is_error());
        return std::get<1>(m_value).message;
    }
    Error const& error_record() const { return std::get<1>(m_value); }

    T value_or(T fallback) const&
    {
        return is_ok() ? std::get<0>(m_value) : std::move(fallback);
    }
    std::optional<T> ok() &&
    {
        if (is_ok())
            return std::get<0>(std::move(m_value));
        return std::nullopt;
    }

private:
    std::variant<T, Error> m_value;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
    {
    }

    bool is_ok() const { return !m_error; }
    bool is_error() const { return m_error.has_value(); }
    explicit operator bool() const { return is_ok(); }
    std::string const& error() const
    {
        assert(is_error());
        return m_error->message;
    }
    Error const& error_record() const { return *m_error; }

private:
    std::optional<Error> m_error;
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
#define TRY_VOID(expr)                                                    \
    do {                                                                  \
        auto&& tarvel_try_result = (expr);                                \
        if (tarvel_try_result.is_error())                                 \
            return tarvel_try_result.error_record();                      \
    } while (0)
