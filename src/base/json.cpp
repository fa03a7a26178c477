#include "base/json.h"

#include <vector>
#include <unordered_set>

namespace base::json {

namespace {

struct DuplicateKey {
    std::string key;
};

}

Result<Value> parse(std::string_view text)
{
    // A stack of key sets, one per open object, finds duplicate keys while parsing.
    std::vector<std::unordered_set<std::string>> open_objects;
    using Event = Value::parse_event_t;
    auto callback = [&](int, Event event, Value& parsed) -> bool {
        switch (event) {
        case Event::object_start:
            open_objects.emplace_back();
            break;
        case Event::object_end:
            if (!open_objects.empty())
                open_objects.pop_back();
            break;
        case Event::key:
            if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
                throw DuplicateKey { parsed.get<std::string>() };
            break;
        default:
            break;
        }
        return true;
    };
    try {
        return Value::parse(text.begin(), text.end(), callback, true, false);
    } catch (DuplicateKey const& d) {
        return err("duplicate key `{}`", d.key);
    } catch (nlohmann::json::exception const& e) {
        return err("{}", e.what());
    }
}

std::string pretty(Value const& value)
{
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact(Value const& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view kind_name(Value const& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "boolean";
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
    if (value.size() > names.size())
        return err("{}: expected at most {} elements, found {}", record, names.size(), value.size());
    Fields f;
    f.m_record = std::string(record);
    for (size_t i = 0; i < value.size(); ++i)
        f.m_positional.emplace_back(names[i], &value[i]);
    return f;
}

Value const* Fields::find(std::string_view name) const
{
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
    return fmt::format("{}.{}", m_record, name);
}

}
