#pragma once
// The one error value of every account operation, and its English line for
// the log. Views pick their own localised words by the variant.

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace account {

struct AccountError {
    enum class Kind : std::uint8_t {
        SignedOut, // no usable credentials, or the service refused the token
        XRequired, // the service wants an X account
        Network,   // transport failure, HTTP status >= 400, unreadable answer
        Server,    // any other answer code of the service
        SignIn,    // the browser sign-in failed
    };

    Kind kind { Kind::SignedOut };
    std::string text;       // Network and SignIn: the text; Server: the message
    std::int64_t code { 0 }; // Server only

    static AccountError signed_out() { return { Kind::SignedOut, {}, 0 }; }
    static AccountError x_required() { return { Kind::XRequired, {}, 0 }; }
    static AccountError network(std::string text) { return { Kind::Network, std::move(text), 0 }; }
    static AccountError server(std::int64_t code, std::string message) { return { Kind::Server, std::move(message), code }; }
    static AccountError sign_in(std::string text) { return { Kind::SignIn, std::move(text), 0 }; }

    bool operator==(AccountError const&) const = default;
};

// "not signed in", "an X account is required", "network: {}", "server {}: {}"
// (code, then message) and "sign-in: {}".
std::string status_text(AccountError const& error);

// Which of the sign-in notices the user sees for a failed sign-in. The words
// "busy" and "timed out" in a sign-in text are what tells the two apart.
enum class SignInNotice : std::uint8_t {
    Unreachable, // the sign-in server cannot be reached
    Busy,        // another sign-in is waiting in the browser
    TimedOut,    // the wait for the browser ran out
    Failed,      // anything else
};
SignInNotice sign_in_notice(AccountError const& error);

// A value or an AccountError.
template<typename T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value)
        : m_value(std::in_place_index<0>, std::move(value))
    {
    }
    Outcome(AccountError error)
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

    AccountError const& error() const
    {
        assert(is_error());
        return std::get<1>(m_value);
    }

private:
    std::variant<T, AccountError> m_value;
};

}
