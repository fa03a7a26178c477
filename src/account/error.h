#pragma once
// The one error value of every account operation, and its English line for
// the log. Views pick their own localised words by the variant.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "base/result.h"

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
using Outcome = base::Result<T, AccountError>;

}
