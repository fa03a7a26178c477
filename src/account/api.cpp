/*
 * Makes the two authenticated calls, the leaderboard read and the usage upload, and turns their
 * answers into an Outcome. The public calls hand with_token a closure that sends the request
 * through api_get or api_post, and judge sorts the answer into data or an AccountError. The
 * SignedOut error that judge gives for a refused token is what makes with_token refresh and ask
 * again, so the two must agree on it.
 */
#include "account/api.h"

#include <algorithm>

#include "account/session.h"
#include "base/utf8.h"

namespace account {

namespace {

// The service's answer codes.
constexpr std::int64_t CODE_OK = 200;
constexpr std::int64_t CODE_TOKEN_REFUSED = 10003;
constexpr std::int64_t CODE_X_REQUIRED = 10004;

// Checks from the outside in: transport and HTTP status first, then the body, then the envelope's
// own code. An HTTP 401 therefore ends as a Network error and starts no token refresh; only code
// 10003 in a body that could be read does.
template<typename T, typename Read>
Outcome<T> judge(Answer const& answer, Read read)
{
    if (answer.failure || answer.status >= 400)
        return to_network_error(answer);
    if (answer.body_error)
        return AccountError::network("bad body: " + *answer.body_error);
    auto envelope = read(answer.body);
    if (envelope.is_error())
        return AccountError::network("bad body: Failed to read JSON: " + envelope.error());
    auto& e = *envelope;
    switch (e.code) {
    case CODE_OK:
        // A success code without data is still an error, since the dereference below needs a
        // value.
        if (!e.data)
            return AccountError::server(CODE_OK, "missing data");
        return std::move(*e.data);
    case CODE_TOKEN_REFUSED:
        return AccountError::signed_out();
    case CODE_X_REQUIRED:
        return AccountError::x_required();
    default:
        return AccountError::server(e.code, std::move(e.message));
    }
}

// The calling order of every authenticated endpoint: a token, the call, and
// after a refused token one refresh and one more call, whose answer is final.
template<typename T, typename Call>
Outcome<T> with_token(Session& session, Call call)
{
    auto token = access_token(session);
    if (token.is_error())
        return token.error();
    auto first = call(*token);
    // Success and errors other than SignedOut go straight back; only a refused token leads to a
    // second call.
    if (!first.is_error() || first.error().kind != AccountError::Kind::SignedOut)
        return first;
    // Must come before the next access_token, which could otherwise hand out the refused token
    // again.
    invalidate_access_token(session);
    token = access_token(session);
    if (token.is_error())
        return token.error();
    return call(*token);
}

}

std::string_view window_text(LeaderboardWindow window)
{
    switch (window) {
    case LeaderboardWindow::Week:
        return "week";
    case LeaderboardWindow::All:
        return "all";
    case LeaderboardWindow::Day:
        break;
    }
    return "day";
}

AccountError to_network_error(Answer const& answer)
{
    if (answer.failure)
        return AccountError::network(*answer.failure);
    return AccountError::network(fmt::format("HTTP {}", answer.status));
}

Outcome<Board> api_get(std::string const& url, LeaderboardWindow window, std::string const& limit, std::string const& token)
{
    Request request;
    request.method = "GET";
    request.url = url;
    request.query = { { "window", std::string(window_text(window)) }, { "limit", limit } };
    request.headers = { { "Authorization", "Bearer " + token } };
    auto answer = send(request);
    auto board = judge<Board>(answer, read_board_envelope);
    return board;
}

Outcome<std::uint64_t> api_post(std::string const& url, Value const& body, std::string const& token)
{
    Request request;
    request.method = "POST";
    request.url = url;
    request.headers = { { "Authorization", "Bearer " + token }, { "Content-Type", "application/json" } };
    request.body = base::json::compact(body);
    auto answer = send(request);
    auto accepted = judge<Accepted>(answer, read_accepted_envelope);
    if (accepted.is_error())
        return accepted.error();
    return accepted->accepted;
}

Outcome<Board> fetch_leaderboard(Session& session, LeaderboardWindow window, std::uint32_t limit)
{
    auto url = session.config().account_api_base + "/quorbs/leaderboard";
    // A limit of 0 becomes 1 and 500 becomes 200; the same number is sent in the query and later
    // used to trim the answer.
    auto rows = std::clamp<std::uint32_t>(limit, 1, 200);
    auto limit_text = std::to_string(rows);
    auto board = with_token<Board>(session, [&](std::string const& token) { return api_get(url, window, limit_text, token); });
    if (board.is_ok())
        keep_displayable(board.value(), rows);
    return board;
}

void keep_displayable(Board& board, std::uint32_t rows)
{
    // The service is trusted with numbers, not with how much or what it shows.
    if (board.entries.size() > rows)
        board.entries.resize(rows);
    // Runs after the trim, so that names about to be dropped are not processed.
    for (auto& entry : board.entries) {
        entry.display_name = base::display_safe(entry.display_name, MAX_NAME_CHARS);
        entry.x_handle = base::display_safe(entry.x_handle, MAX_NAME_CHARS);
    }
}

Outcome<std::uint64_t> upload_usage(Session& session, std::string const& device_id, std::span<DayItem const> days)
{
    auto url = session.config().account_api_base + "/quorbs/usage";
    // Built once and captured by reference, so the second call after a refresh sends the same days
    // again.
    auto body = usage_upload_body(device_id, USER_AGENT, days);
    return with_token<std::uint64_t>(session, [&](std::string const& token) { return api_post(url, body, token); });
}

}
