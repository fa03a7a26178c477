/*
 * Turns JSON text into ordered values, and values into typed results. `parse` runs nlohmann's SAX
 * parser against a Builder, which keeps a stack of open containers and attaches each new value to
 * the innermost one; a failed event stops the parse and its text becomes the error result. Fields
 * then looks up a record's members by key or by position, and the converters check their types,
 * naming the failing field in the error. Fields keeps pointers into the parsed value, so that
 * value must outlive it.
 */
#include "base/json.h"

#include <algorithm>
#include <vector>

namespace base::json {

namespace {

// Builds the value from parse events. Keys are appended without the ordered
// map's linear lookup and duplicates are found by sorting the keys when the
// object closes, so an object parses in O(n log n), not quadratic time.
class Builder {
public:
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    // Returning true from an event lets the parser go on; returning false aborts it.
    bool null() { return put(Value(nullptr)); }
    bool boolean(bool b) { return put(Value(b)); }
    bool number_integer(number_integer_t n) { return put(Value(n)); }
    bool number_unsigned(number_unsigned_t n) { return put(Value(n)); }
    bool number_float(number_float_t n, string_t const&) { return put(Value(n)); }
    bool string(string_t& text) { return put(Value(std::move(text))); }
    bool binary(binary_t& bytes) { return put(Value::binary(std::move(bytes))); }

    bool start_object(std::size_t)
    {
        // The empty object is attached to its parent first. `put` leaves its final address in
        // `m_last`, and the new stack entry fills it from there.
        put(Value::object());
        m_open.push_back({ m_last, true, {} });
        return true;
    }
    bool key(string_t& name)
    {
        auto& members = m_open.back().members;
        // Growing the list may move earlier members, but those are complete and nothing points at
        // them any more. `m_member` is set anew for each key, so a pointer left over from a nested
        // object is never written through.
        members.emplace_back(std::move(name), Value());
        m_member = &members.back().second;
        return true;
    }
    bool end_object()
    {
        auto& members = m_open.back().members;
        if (members.size() > 1) {
            m_names.clear();
            // Only views of the keys are sorted, so the members keep their order from the text.
            // Keys `a`, `b`, `a` sort to `a`, `a`, `b`, which puts the duplicates side by side.
            for (auto const& member : members)
                m_names.push_back(member.first);
            std::sort(m_names.begin(), m_names.end());
            auto same = std::adjacent_find(m_names.begin(), m_names.end());
            if (same != m_names.end()) {
                m_error = fmt::format("duplicate key `{}`", *same);
                return false;
            }
        }
        // Moved over in one go: the map's keys are const, so letting it grow
        // key by key would copy every key at each reallocation.
        auto& object = static_cast<Value::object_t::Container&>(m_open.back().value->get_ref<Value::object_t&>());
        object.reserve(members.size());
        for (auto& member : members)
            object.emplace_back(std::move(member.first), std::move(member.second));
        // By now the members have moved into the object itself, so dropping the entry loses
        // nothing, and the parent is innermost again.
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        put(Value::array());
        m_open.push_back({ m_last, false, {} });
        return true;
    }
    bool end_array()
    {
        m_open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, std::string const&, nlohmann::json::exception const& e)
    {
        m_error = e.what();
        return false;
    }

    // Moves the root out, so it is good for one call after a successful parse.
    Value take() { return std::move(m_root); }
    std::string const& error() const { return m_error; }

private:
    // An open array or object. An object gathers its members here until it closes.
    struct Open {
        Value* value;
        bool object;
        std::vector<std::pair<std::string, Value>> members;
    };

    bool put(Value&& value)
    {
        // With nothing open, the value is the document itself.
        if (m_open.empty()) {
            m_root = std::move(value);
            m_last = &m_root;
        } else if (!m_open.back().object) {
            // An array takes its elements directly, whereas an object's value goes into the member
            // that the last key event prepared.
            m_last = &m_open.back().value->get_ref<Value::array_t&>().emplace_back(std::move(value));
        } else {
            *m_member = std::move(value);
            m_last = m_member;
        }
        return true;
    }

    Value m_root;
    // A value's address holds while it is open, as only the innermost open one grows.
    std::vector<Open> m_open;
    // Scratch space reused between objects to save allocations. The views are valid only during
    // the duplicate check.
    std::vector<std::string_view> m_names;
    Value* m_member { nullptr };
    Value* m_last { nullptr };
    std::string m_error;
};

}

Result<Value> parse(std::string_view text)
{
    Builder builder;
    bool ok = false;
    try {
        // The last two arguments demand that the input end after the value, and reject comments.
        ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true, false);
    } catch (nlohmann::json::exception const& e) {
        return err("{}", e.what());
    }
    // A false result comes from an event that stored its message in the builder.
    if (!ok)
        return err("{}", builder.error());
    return builder.take();
}

std::string pretty(Value const& value)
{
    // The replace handler matters because the default one throws on invalid UTF-8.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact(Value const& value)
{
    // A negative indent puts everything on one line.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view kind_name(Value const& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "boolean";
    // The parser stores 5 as unsigned and -5 as signed; callers see one kind.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return "integer";
    case nlohmann::json::value_t::number_float:
        return "float";
    case nlohmann::json::value_t::string:
        return "string";
    case nlohmann::json::value_t::array:
        return "array";
    case nlohmann::json::value_t::object:
        return "object";
    // Binary and discarded values end up here.
    default:
        return "value";
    }
}

bool is_integer(Value const& value) { return value.is_number_integer() || value.is_number_unsigned(); }
bool is_fraction(Value const& value) { return value.is_number_float(); }

Result<std::string> to_string(Value const& value, std::string_view what)
{
    if (!value.is_string())
        return err("{}: expected a string, found {}", what, kind_name(value));
    return value.get<std::string>();
}

Result<bool> to_bool(Value const& value, std::string_view what)
{
    if (!value.is_boolean())
        return err("{}: expected a boolean, found {}", what, kind_name(value));
    return value.get<bool>();
}

Result<double> to_f64(Value const& value, std::string_view what)
{
    // Unsigned is tested first because `is_number_integer` is true for unsigned values too, and
    // reading 18446744073709551615 as signed would give -1.
    if (value.is_number_unsigned())
        return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return static_cast<double>(value.get<std::int64_t>());
    if (value.is_number_float())
        return value.get<double>();
    return err("{}: expected a number, found {}", what, kind_name(value));
}

Result<float> to_f32(Value const& value, std::string_view what)
{
    auto d = TRY(to_f64(value, what));
    return static_cast<float>(d);
}

Result<Fields> Fields::object(Value const& value, std::string_view record)
{
    if (!value.is_object())
        return err("{}: expected an object, found {}", record, kind_name(value));
    Fields f;
    f.m_object = &value;
    f.m_record = std::string(record);
    return f;
}

Result<Fields> Fields::object_or_array(Value const& value, std::string_view record, std::span<std::string_view const> names)
{
    if (value.is_object())
        return object(value, record);
    if (!value.is_array())
        return err("{}: expected an object or an array, found {}", record, kind_name(value));
    // A shorter array is accepted: with names `x`, `y`, `z`, the array `[1, 2]` fills `x` and `y`,
    // and `z` counts as missing. The limit also keeps `names[i]` below in bounds.
    if (value.size() > names.size())
        return err("{}: expected at most {} elements, found {}", record, names.size(), value.size());
    Fields f;
    f.m_record = std::string(record);
    // Names are kept as views and values as pointers, so the text behind `names` must outlive the
    // Fields as well.
    for (size_t i = 0; i < value.size(); ++i)
        f.m_positional.emplace_back(names[i], &value[i]);
    return f;
}

Value const* Fields::find(std::string_view name) const
{
    // Set only for the object form; the array form leaves it null and searches the name and value
    // pairs instead.
    if (m_object) {
        auto it = m_object->find(name);
        return it == m_object->end() ? nullptr : &*it;
    }
    for (auto const& [key, v] : m_positional) {
        if (key == name)
            return v;
    }
    return nullptr;
}

std::string Fields::field_label(std::string_view name) const
{
    // Gives `point.x` for field `x` of record `point`, which the converters put in front of their
    // error text.
    return fmt::format("{}.{}", m_record, name);
}

}
