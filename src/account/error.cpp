/*
 * Turns an AccountError into text for the log or into the notice for a failed sign-in, working
 * only from the error's kind, text and code and keeping no state.
 */
#include "account/error.h"

#include <fmt/format.h>

namespace account {

std::string status_text(AccountError const& error)
{
    switch (error.kind) {
    case AccountError::Kind::SignedOut:
        return "not signed in";
    case AccountError::Kind::XRequired:
        return "an X account is required";
    case AccountError::Kind::Network:
        return fmt::format("network: {}", error.text);
    case AccountError::Kind::Server:
        return fmt::format("server {}: {}", error.code, error.text);
    case AccountError::Kind::SignIn:
        return fmt::format("sign-in: {}", error.text);
    }
    // Reached only when kind holds a value outside the enumerators.
    return {};
}

SignInNotice sign_in_notice(AccountError const& error)
{
    if (error.kind == AccountError::Kind::Network)
        return SignInNotice::Unreachable;
    if (error.kind == AccountError::Kind::SignIn) {
        // Case-sensitive and tested first, so a text holding both "busy" and "timed out" gives
        // Busy.
        if (error.text.find("busy") != std::string::npos)
            return SignInNotice::Busy;
        if (error.text.find("timed out") != std::string::npos)
            return SignInNotice::TimedOut;
    }
    return SignInNotice::Failed;
}

}
