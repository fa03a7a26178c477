/*
 * Converts between JSON text and the account records. A public reader parses the text and calls
 * read_record, which looks up each key and hands its value to read_value; that picks the
 * conversion from the C++ type and comes back to read_record for nested records. The first failure
 * travels up as an error text and the partly filled record is dropped. The writers build the
 * objects by hand, so their key names must match those in the read_record overloads.
 */
#include "account/records.h"

#include <type_traits>

#include "base/utf8.h"

namespace account {

using base::json::Fields;

void Day::add(Day const& other)
{
    input += other.input;
    output += other.output;
    cache_creation += other.cache_creation;
    cache_read += other.cache_read;
    messages += other.messages;
}

namespace {

// These traits let read_value choose its branch at compile time. is_map matches only maps with
// std::string keys, the one kind a JSON object can fill directly.
template<typename T>
struct is_optional : std::false_type { };
template<typename T>
struct is_optional<std::optional<T>> : std::true_type { };
template<typename T>
struct is_vector : std::false_type { };
template<typename T>
struct is_vector<std::vector<T>> : std::true_type { };
template<typename T>
struct is_map : std::false_type { };
template<typename T>
struct is_map<std::map<std::string, T>> : std::true_type { };

// Declared ahead of read_value so that its call to read_record can see every overload, since
// records nest inside each other through it. A further record type that is nested in another needs
// its declaration here as well.
base::Status read_record(Value const& v, Entry& out);
base::Status read_record(Value const& v, Me& out);
base::Status read_record(Value const& v, Board& out);
base::Status read_record(Value const& v, Accepted& out);
base::Status read_record(Value const& v, Identity& out);
base::Status read_record(Value const& v, User& out);
base::Status read_record(Value const& v, Grant& out);
base::Status read_record(Value const& v, Profile& out);
base::Status read_record(Value const& v, Mark& out);
base::Status read_record(Value const& v, Day& out);
base::Status read_record(Value const& v, Ledger& out);
base::Status read_record(Value const& v, Tokens& out);
base::Status read_record(Value const& v, Message& out);
base::Status read_record(Value const& v, Line& out);
template<typename T>
base::Status read_record(Value const& v, Envelope<T>& out);

// `what` is the path used in error texts and grows on the way down: the third element of a board's
// list is "Board.entries[2]". Once a nested record is reached the path starts again from its own
// name, so a bad rank there is reported as "Entry.rank".
template<typename T>
base::Status read_value(Value const& v, std::string const& what, T& out)
{
    if constexpr (is_optional<T>::value) {
        if (v.is_null()) {
            out.reset();
            return base::ok();
        }
        // Read into a separate value first, so a failure leaves the optional as it was.
        typename T::value_type inner {};
        TRY_VOID(read_value(v, what, inner));
        out = std::move(inner);
        return base::ok();
    } else if constexpr (is_vector<T>::value) {
        if (!v.is_array())
            return base::err("{}: expected an array, found {}", what, base::json::kind_name(v));
        // Replaces earlier contents. If an element fails, those before it remain in `out`, which
        // does no harm here because read_text discards the whole record on an error.
        out.clear();
        for (size_t i = 0; i < v.size(); ++i) {
            typename T::value_type item {};
            TRY_VOID(read_value(v[i], fmt::format("{}[{}]", what, i), item));
            out.push_back(std::move(item));
        }
        return base::ok();
    } else if constexpr (is_map<T>::value) {
        if (!v.is_object())
            return base::err("{}: expected an object, found {}", what, base::json::kind_name(v));
        out.clear();
        for (auto const& [key, item] : v.items()) {
            typename T::mapped_type value {};
            // The key joins the path, so a wrong value under "u1" in the ledger's sent map is
            // reported at "Ledger.sent.u1".
            TRY_VOID(read_value(item, fmt::format("{}.{}", what, key), value));
            out.insert_or_assign(key, std::move(value));
        }
        // Scalars, and fields kept as raw JSON, end the recursion here. The integral test also
        // covers bool.
        return base::ok();
    } else if constexpr (std::is_integral_v<T> || std::is_same_v<T, std::string> || std::is_same_v<T, Value>) {
        out = TRY(base::json::convert<T>(v, what));
        return base::ok();
    } else {
        return read_record(v, out);
    }
}

// Opens a record in its object or array form. An array may leave out only
// trailing fields that have a default, so it needs at least `min_elements`.
base::Result<Fields> open(Value const& v, std::string_view record, std::span<std::string_view const> names, size_t min_elements)
{
    // Only the array form is checked for length. A Grant given as three elements fails with
    // "Grant: expected at least 4 elements, found 3", while an object with a key too few is caught
    // by required().
    if (v.is_array() && v.size() < min_elements)
        return base::err("{}: expected at least {} elements, found {}", record, min_elements, v.size());
    // `names` also gives the element order of the array form, so reordering such a list changes
    // how arrays are read.
    return Fields::object_or_array(v, record, names);
}

// Only the absence of the key is refused here; a null that is present goes on to read_value and is
// judged by the field's type.
template<typename T>
base::Status required(Fields const& f, std::string_view name, T& out)
{
    auto const* v = f.find(name);
    if (!v)
        return base::err("{}: missing field `{}`", f.record(), name);
    return read_value(*v, fmt::format("{}.{}", f.record(), name), out);
}

// A missing key keeps the default already in `out`; a present null is read
// like any value, so only optional fields accept it.
template<typename T>
base::Status field(Fields const& f, std::string_view name, T& out)
{
    auto const* v = f.find(name);
    if (!v)
        return base::ok();
    return read_value(*v, fmt::format("{}.{}", f.record(), name), out);
}

base::Status read_record(Value const& v, Entry& out)
{
    static constexpr std::string_view names[] = { "rank", "user_id", "display_name", "avatar_url", "x_handle", "x_url", "total", "output" };
    // A minimum of 0 fits a record in which no field is required: an empty object or array leaves
    // all defaults in place.
    auto f = TRY(open(v, "Entry", names, 0));
    TRY_VOID(field(f, "rank", out.rank));
    TRY_VOID(field(f, "user_id", out.user_id));
    TRY_VOID(field(f, "display_name", out.display_name));
    TRY_VOID(field(f, "avatar_url", out.avatar_url));
    TRY_VOID(field(f, "x_handle", out.x_handle));
    TRY_VOID(field(f, "x_url", out.x_url));
    TRY_VOID(field(f, "total", out.total));
    return field(f, "output", out.output);
}

base::Status read_record(Value const& v, Me& out)
{
    static constexpr std::string_view names[] = { "rank", "total", "output" };
    auto f = TRY(open(v, "Me", names, 0));
    TRY_VOID(field(f, "rank", out.rank));
    TRY_VOID(field(f, "total", out.total));
    return field(f, "output", out.output);
}

base::Status read_record(Value const& v, Board& out)
{
    static constexpr std::string_view names[] = { "entries", "me" };
    auto f = TRY(open(v, "Board", names, 0));
    // Goes through the vector branch of read_value and from there into the Entry overload, so a
    // single bad entry fails the whole board.
    TRY_VOID(field(f, "entries", out.entries));
    return field(f, "me", out.me);
}

base::Status read_record(Value const& v, Accepted& out)
{
    static constexpr std::string_view names[] = { "accepted" };
    auto f = TRY(open(v, "Accepted", names, 0));
    return field(f, "accepted", out.accepted);
}

// T is the payload type, and `data` reaches its overload through read_value. An object needs only
// "code", so {"code":0} is accepted with the default message and data, whereas the array form must
// have all three elements.
template<typename T>
base::Status read_record(Value const& v, Envelope<T>& out)
{
    static constexpr std::string_view names[] = { "code", "message", "data" };
    auto f = TRY(open(v, "Envelope", names, 3));
    TRY_VOID(required(f, "code", out.code));
    TRY_VOID(field(f, "message", out.message));
    return field(f, "data", out.data);
}

base::Status read_record(Value const& v, Identity& out)
{
    static constexpr std::string_view names[] = { "provider", "identity_data", "last_sign_in_at" };
    // Only the provider is required, and it comes first, so an array of one element is enough.
    auto f = TRY(open(v, "Identity", names, 1));
    TRY_VOID(required(f, "provider", out.provider));
    TRY_VOID(field(f, "identity_data", out.identity_data));
    return field(f, "last_sign_in_at", out.last_sign_in_at);
}

base::Status read_record(Value const& v, User& out)
{
    static constexpr std::string_view names[] = { "id", "email", "identities", "user_metadata" };
    // As an array, one element holding the id is enough; the other three fields keep their
    // defaults.
    auto f = TRY(open(v, "User", names, 1));
    TRY_VOID(required(f, "id", out.id));
    TRY_VOID(field(f, "email", out.email));
    TRY_VOID(field(f, "identities", out.identities));
    return field(f, "user_metadata", out.user_metadata);
}

// All four fields are required in either form, so a grant is never returned without a token, its
// lifetime or the user. The nested user is checked by its own overload: without an id the whole
// grant fails with "User: missing field `id`".
base::Status read_record(Value const& v, Grant& out)
{
    static constexpr std::string_view names[] = { "access_token", "refresh_token", "expires_in", "user" };
    auto f = TRY(open(v, "Grant", names, 4));
    TRY_VOID(required(f, "access_token", out.access_token));
    TRY_VOID(required(f, "refresh_token", out.refresh_token));
    TRY_VOID(required(f, "expires_in", out.expires_in));
    return required(f, "user", out.user);
}

base::Status read_record(Value const& v, Profile& out)
{
    static constexpr std::string_view names[] = { "user_id", "name", "handle", "avatar_url" };
    // The array form needs all four elements, although an object may leave out the handle and the
    // avatar address.
    auto f = TRY(open(v, "Profile", names, 4));
    TRY_VOID(required(f, "user_id", out.user_id));
    TRY_VOID(required(f, "name", out.name));
    TRY_VOID(field(f, "handle", out.handle));
    return field(f, "avatar_url", out.avatar_url);
}

// The names must equal the keys that write_ledger puts into each file's object. A mismatch would
// raise no error, because field() silently keeps the default for a missing key.
base::Status read_record(Value const& v, Mark& out)
{
    static constexpr std::string_view names[] = { "offset", "mtime", "timed", "last", "active" };
    auto f = TRY(open(v, "Mark", names, 0));
    TRY_VOID(field(f, "offset", out.offset));
    TRY_VOID(field(f, "mtime", out.mtime));
    TRY_VOID(field(f, "timed", out.timed));
    TRY_VOID(field(f, "last", out.last));
    return field(f, "active", out.active);
}

// Reads what day_value writes, both for the ledger's own days and for the days under each user in
// "sent".
base::Status read_record(Value const& v, Day& out)
{
    static constexpr std::string_view names[] = { "input", "output", "cache_creation", "cache_read", "messages" };
    auto f = TRY(open(v, "Day", names, 0));
    TRY_VOID(field(f, "input", out.input));
    TRY_VOID(field(f, "output", out.output));
    TRY_VOID(field(f, "cache_creation", out.cache_creation));
    TRY_VOID(field(f, "cache_read", out.cache_read));
    return field(f, "messages", out.messages);
}

base::Status read_record(Value const& v, Ledger& out)
{
    static constexpr std::string_view names[] = { "files", "days", "sent", "longest" };
    auto f = TRY(open(v, "Ledger", names, 0));
    TRY_VOID(field(f, "files", out.files));
    TRY_VOID(field(f, "days", out.days));
    // A map of maps: read_value takes the user key, then the day key, and only then reaches the
    // Day overload.
    TRY_VOID(field(f, "sent", out.sent));
    return field(f, "longest", out.longest);
}

// The key names differ from those of Day, so the two records cannot share one reader even though
// both hold four token counts.
base::Status read_record(Value const& v, Tokens& out)
{
    static constexpr std::string_view names[] = { "input_tokens", "output_tokens", "cache_creation_input_tokens", "cache_read_input_tokens" };
    auto f = TRY(open(v, "Tokens", names, 0));
    TRY_VOID(field(f, "input_tokens", out.input_tokens));
    TRY_VOID(field(f, "output_tokens", out.output_tokens));
    TRY_VOID(field(f, "cache_creation_input_tokens", out.cache_creation_input_tokens));
    return field(f, "cache_read_input_tokens", out.cache_read_input_tokens);
}

base::Status read_record(Value const& v, Message& out)
{
    static constexpr std::string_view names[] = { "id", "usage" };
    // The array form must give both elements, yet an object may lack either and is still accepted;
    // whoever uses the result has to cope with defaults.
    auto f = TRY(open(v, "Message", names, 2));
    TRY_VOID(field(f, "id", out.id));
    return field(f, "usage", out.usage);
}

base::Status read_record(Value const& v, Line& out)
{
    static constexpr std::string_view names[] = { "type", "timestamp", "requestId", "message" };
    auto f = TRY(open(v, "Line", names, 4));
    TRY_VOID(field(f, "type", out.type));
    TRY_VOID(field(f, "timestamp", out.timestamp));
    // The JSON key is spelled "requestId" although the member is request_id, and error texts use
    // the JSON spelling.
    TRY_VOID(field(f, "requestId", out.request_id));
    return field(f, "message", out.message);
}

// All or nothing: the caller gets a complete record or the first error. `out` is
// value-initialised, so fields the text leaves out have defined defaults rather than leftover
// memory.
template<typename T>
base::Result<T> read_text(std::string_view text)
{
    auto value = TRY(base::json::parse(text));
    T out {};
    TRY_VOID(read_record(value, out));
    return out;
}

// Absent text is written as an explicit null, which the optional branch of read_value turns back
// into an empty optional.
Value optional_text(std::optional<std::string> const& text)
{
    return text ? Value(*text) : Value(nullptr);
}

// These five keys are the ones the Day overload of read_record looks up; change both together, or
// a saved count comes back as its default.
Value day_value(Day const& day)
{
    Value v = Value::object();
    v["input"] = day.input;
    v["output"] = day.output;
    v["cache_creation"] = day.cache_creation;
    v["cache_read"] = day.cache_read;
    v["messages"] = day.messages;
    return v;
}

// Used for the ledger's overall days and once more for each user in "sent", so both have the same
// shape on disk.
Value days_value(std::map<std::string, Day> const& days)
{
    Value v = Value::object();
    for (auto const& [key, day] : days)
        v[key] = day_value(day);
    return v;
}

}

base::Result<Envelope<Board>> read_board_envelope(std::string_view body) { return read_text<Envelope<Board>>(body); }
base::Result<Envelope<Accepted>> read_accepted_envelope(std::string_view body) { return read_text<Envelope<Accepted>>(body); }
base::Result<Grant> read_grant(std::string_view body) { return read_text<Grant>(body); }
base::Result<Profile> read_profile(std::string_view bytes) { return read_text<Profile>(bytes); }
base::Result<Ledger> read_ledger(std::string_view bytes) { return read_text<Ledger>(bytes); }
base::Result<Line> read_line(std::string_view bytes) { return read_text<Line>(bytes); }

// The optional fields are always written, as null when empty, so the object has the same four keys
// each time and read_profile can restore it.
std::string write_profile(Profile const& profile)
{
    Value v = Value::object();
    v["user_id"] = profile.user_id;
    v["name"] = profile.name;
    v["handle"] = optional_text(profile.handle);
    v["avatar_url"] = optional_text(profile.avatar_url);
    return base::json::pretty(v);
}

// Mirrors the Ledger and Mark readers key by key. A key renamed only here would still load without
// an error, but its value would fall back to the default at the next start.
std::string write_ledger(Ledger const& ledger)
{
    Value files = Value::object();
    for (auto const& [key, mark] : ledger.files) {
        Value m = Value::object();
        m["offset"] = mark.offset;
        m["mtime"] = mark.mtime;
        m["timed"] = mark.timed;
        m["last"] = mark.last;
        m["active"] = mark.active;
        files[key] = std::move(m);
    }
    Value sent = Value::object();
    for (auto const& [user, days] : ledger.sent)
        sent[user] = days_value(days);
    Value v = Value::object();
    v["files"] = std::move(files);
    v["days"] = days_value(ledger.days);
    v["sent"] = std::move(sent);
    v["longest"] = ledger.longest;
    // One compact text, since the ledger is rewritten whole at each save.
    return base::json::compact(v);
}

// Unlike days_value, this makes an array with the day text inside each object. The items keep the
// order of the span, and two items with the same day are sent as two objects, not merged.
Value usage_upload_body(std::string_view device_id, std::string_view client, std::span<DayItem const> days)
{
    Value list = Value::array();
    for (auto const& [text, day] : days) {
        Value d = Value::object();
        d["day"] = text;
        d["input"] = day.input;
        d["output"] = day.output;
        d["cache_creation"] = day.cache_creation;
        d["cache_read"] = day.cache_read;
        d["messages"] = day.messages;
        list.push_back(std::move(d));
    }
    Value v = Value::object();
    v["device_id"] = device_id;
    v["client"] = client;
    v["days"] = std::move(list);
    return v;
}

// The order of `keys` sets the priority, not the order inside the object. For {"a":"  ","b":" Bo
// "} and the keys a, b the result is "Bo": the first is blank after trimming, the second is
// returned trimmed. Any value that is not an object, null included, gives nothing.
std::optional<std::string> first_text(Value const& value, std::span<std::string_view const> keys)
{
    if (!value.is_object())
        return std::nullopt;
    for (auto key : keys) {
        auto it = value.find(key);
        // Missing keys and values of another type are skipped, so a number under a preferred key
        // does not stop a later key from being used.
        if (it == value.end() || !it->is_string())
            continue;
        auto trimmed = base::trim(it->get_ref<std::string const&>());
        // Copied into an owned string, because `trimmed` only points into `value`.
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return std::nullopt;
}

// The list's storage lasts for the whole call, so a span over it is valid here, and the result
// owns its text.
std::optional<std::string> first_text(Value const& value, std::initializer_list<std::string_view> keys)
{
    return first_text(value, std::span<std::string_view const>(keys.begin(), keys.size()));
}

}
