#pragma once
// The one strict JSON reader and writer of the program. Every record of the
// program's files is read through `parse` and `Fields`, and written through
// `pretty` or `compact`, so that all files share one dialect.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace base::json {

// Objects keep their key order, which matters for other programs' files.
using Value = nlohmann::ordered_json;

// Strict parse: one value, nothing after it but white space, no duplicate keys
// in any object, valid UTF-8 in strings.
Result<Value> parse(std::string_view text);

// Two-space pretty print, no final newline. Floats print in their shortest
// round-trip form, whole floats with ".0"; strings are written as UTF-8 with
// invalid bytes replaced by U+FFFD.
std::string pretty(Value const& value);
std::string compact(Value const& value);

// "integer", "float", "string", "boolean", "null", "array", "object".
std::string_view kind_name(Value const& value);

bool is_integer(Value const& value);
bool is_fraction(Value const& value);

// Typed conversions with range checks. `what` names the value in the error text.
Result<std::string> to_string(Value const& value, std::string_view what);
Result<bool> to_bool(Value const& value, std::string_view what);
Result<double> to_f64(Value const& value, std::string_view what); // integers are accepted
Result<float> to_f32(Value const& value, std::string_view what);

template<typename Int>
Result<Int> to_int(Value const& value, std::string_view what)
{
    static_assert(std::is_integral_v<Int>);
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            return err("{}: {} is out of range", what, n);
        return static_cast<Int>(n);
    }
    if (value.is_number_integer()) {
        auto n = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<Int>) {
            if (n < 0)
                return err("{}: {} is out of range", what, n);
            if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
                return err("{}: {} is out of range", what, n);
        } else {
            if (n < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) || n > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
                return err("{}: {} is out of range", what, n);
        }
        return static_cast<Int>(n);
    }
    return err("{}: expected an integer, found {}", what, kind_name(value));
}

template<typename T>
Result<T> convert(Value const& value, std::string_view what)
{
    if constexpr (std::is_same_v<T, bool>)
        return to_bool(value, what);
    else if constexpr (std::is_integral_v<T>)
        return to_int<T>(value, what);
    else if constexpr (std::is_same_v<T, double>)
        return to_f64(value, what);
    else if constexpr (std::is_same_v<T, float>)
        return to_f32(value, what);
    else if constexpr (std::is_same_v<T, std::string>)
        return to_string(value, what);
    else if constexpr (std::is_same_v<T, Value>)
        return value;
    else
        static_assert(sizeof(T) == 0, "no JSON conversion for this type");
}

// Reads the fields of one record. A record is an object; where the record
// allows it, its array form holds the fields by position in declaration order.
// Unknown keys are ignored; a null counts as absent for optional fields.
class Fields {
public:
    // `names` lists the record's fields in declaration order (for the array form).
    static Result<Fields> object(Value const& value, std::string_view record);
    static Result<Fields> object_or_array(Value const& value, std::string_view record, std::span<std::string_view const> names);

    // The raw value, or null when the key is missing.
    Value const* find(std::string_view name) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }

    template<typename T>
    Result<T> required(std::string_view name) const
    {
        auto const* v = find(name);
        if (!v)
            return err("{}: missing field `{}`", m_record, name);
        return convert<T>(*v, field_label(name));
    }

    // Absent or null gives nullopt; a value of the wrong type is an error.
    template<typename T>
    Result<std::optional<T>> optional(std::string_view name) const
    {
        auto const* v = find(name);
        if (!v || v->is_null())
            return std::optional<T> {};
        auto r = convert<T>(*v, field_label(name));
        if (r.is_error())
            return r.error_record();
        return std::optional<T> { std::move(r).value() };
    }

    // Absent or null gives the fallback.
    template<typename T>
    Result<T> value_or(std::string_view name, T fallback) const
    {
        auto const* v = find(name);
        if (!v || v->is_null())
            return fallback;
        return convert<T>(*v, field_label(name));
    }

    std::string_view record() const { return m_record; }

private:
    std::string field_label(std::string_view name) const;

    Value const* m_object { nullptr };
    std::vector<std::pair<std::string_view, Value const*>> m_positional;
    std::string m_record;
};

}
