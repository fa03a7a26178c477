#pragma once
// The account client's records and their JSON forms: the service's answers,
// the token grant, profile.json, ledger.json and the agents' usage log lines.
//
// Reading: keys outside a record's table are skipped, a repeated key fails,
// null is accepted only by optional fields, and a record may also come as an
// array of its fields in table order. Writing: every field, in table order,
// an absent optional as null.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace account {

using base::json::Value;

// Account API answers.

struct Entry {
    std::uint32_t rank { 0 };
    std::string user_id;
    std::string display_name;
    std::optional<std::string> avatar_url;
    std::string x_handle;
    std::string x_url;
    std::uint64_t total { 0 };
    std::uint64_t output { 0 };
    bool operator==(Entry const&) const = default;
};

struct Me {
    std::uint32_t rank { 0 };
    std::uint64_t total { 0 };
    std::uint64_t output { 0 };
    bool operator==(Me const&) const = default;
};

struct Board {
    std::vector<Entry> entries;
    std::optional<Me> me;
    bool operator==(Board const&) const = default;
};

struct Accepted {
    std::uint64_t accepted { 0 };
};

template<typename T>
struct Envelope {
    std::int64_t code { 0 };
    std::string message;
    std::optional<T> data;
};

// Token endpoint answers.

struct Identity {
    std::string provider;
    Value identity_data; // null when absent
    std::optional<std::string> last_sign_in_at;
};

struct User {
    std::string id;
    std::optional<std::string> email;
    std::vector<Identity> identities;
    Value user_metadata; // null when absent
};

struct Grant {
    std::string access_token;
    std::string refresh_token;
    std::uint64_t expires_in { 0 };
    User user;
};

// profile.json

struct Profile {
    std::string user_id;
    std::string name;
    std::optional<std::string> handle; // without the leading "@"
    std::optional<std::string> avatar_url;
    bool operator==(Profile const&) const = default;
};

// ledger.json

struct Mark {
    std::uint64_t offset { 0 }; // bytes already counted
    std::uint64_t mtime { 0 };  // nanoseconds since the epoch, 0 when unknown
    std::uint64_t timed { 0 };  // bytes already examined for active time
    std::int64_t last { 0 };    // latest message time, Unix milliseconds
    std::uint64_t active { 0 }; // active time, milliseconds
    bool operator==(Mark const&) const = default;
};

struct Day {
    std::uint64_t input { 0 };
    std::uint64_t output { 0 };
    std::uint64_t cache_creation { 0 };
    std::uint64_t cache_read { 0 };
    std::uint64_t messages { 0 };
    bool operator==(Day const&) const = default;

    // The token total; messages are not tokens. Sums wrap at 64 bits.
    std::uint64_t tokens() const { return input + output + cache_creation + cache_read; }
    void add(Day const& other);
};

struct Ledger {
    std::map<std::string, Mark> files;                       // by log file path
    std::map<std::string, Day> days;                         // by "%Y-%m-%d"
    std::map<std::string, std::map<std::string, Day>> sent;  // by user id, then day
    std::uint64_t longest { 0 };                             // milliseconds
    bool operator==(Ledger const&) const = default;
};

// One line of an agent's usage log.

struct Tokens {
    std::uint64_t input_tokens { 0 };
    std::uint64_t output_tokens { 0 };
    std::uint64_t cache_creation_input_tokens { 0 };
    std::uint64_t cache_read_input_tokens { 0 };
};

struct Message {
    std::optional<std::string> id;
    std::optional<Tokens> usage;
};

struct Line {
    std::optional<std::string> type;
    std::optional<std::string> timestamp;
    std::optional<std::string> request_id; // "requestId"
    std::optional<Message> message;
};

// A day chosen for upload: its "%Y-%m-%d" text and its totals.
using DayItem = std::pair<std::string, Day>;

base::Result<Envelope<Board>> read_board_envelope(std::string_view body);
base::Result<Envelope<Accepted>> read_accepted_envelope(std::string_view body);
base::Result<Grant> read_grant(std::string_view body);
base::Result<Profile> read_profile(std::string_view bytes);
base::Result<Ledger> read_ledger(std::string_view bytes);
base::Result<Line> read_line(std::string_view bytes);

// Two-space pretty JSON, keys in table order, no final newline.
std::string write_profile(Profile const& profile);
// Compact JSON, maps in ascending key order.
std::string write_ledger(Ledger const& ledger);
// The usage upload body: "device_id", "client", "days" with one object per day.
Value usage_upload_body(std::string_view device_id, std::string_view client, std::span<DayItem const> days);

// The first of `keys` in the object `value` whose value is a string that is
// not blank, trimmed; nothing when `value` is not an object or none qualifies.
std::optional<std::string> first_text(Value const& value, std::span<std::string_view const> keys);
std::optional<std::string> first_text(Value const& value, std::initializer_list<std::string_view> keys);

}
