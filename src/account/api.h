#pragma once
// The account API: the leaderboard read and the usage upload, both with the
// signed-in user's bearer token, and the envelope every answer comes in.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "account/error.h"
#include "account/http.h"
#include "account/records.h"

namespace account {

class Session;

enum class LeaderboardWindow : std::uint8_t {
    Day = 0,
    Week = 1,
    All = 2,
};
// "day", "week" or "all".
std::string_view window_text(LeaderboardWindow window);

// A transport failure or an HTTP error status as a Network error: the
// failure's short name, or "HTTP {}" with the status.
AccountError to_network_error(Answer const& answer);

// GET with "window" then "limit" (already clamped) and the token.
Outcome<Board> api_get(std::string const& url, LeaderboardWindow window, std::string const& limit, std::string const& token);
// POST of the compact JSON of `body` with the token; the accepted count.
Outcome<std::uint64_t> api_post(std::string const& url, Value const& body, std::string const& token);

// The board of a period, at most `limit` rows (clamped to 1..200). Refreshes
// the token and asks once more when the service refuses the first one.
Outcome<Board> fetch_leaderboard(Session& session, LeaderboardWindow window, std::uint32_t limit);
// At most `rows` entries, every name and handle cut to MAX_NAME_CHARS and safe to draw.
inline constexpr size_t MAX_NAME_CHARS = 64;
void keep_displayable(Board& board, std::uint32_t rows);
// Sends the days; the service's accepted count.
Outcome<std::uint64_t> upload_usage(Session& session, std::string const& device_id, std::span<DayItem const> days);

}
