#include "app/shell/settings.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <span>

#include "app/kit/theme.h"
#include "base/fs.h"
#include "base/utf8.h"
#include "gui/app.h"
#include "hive/paths.h"
#include "texts/i18n.h"

namespace settings {

namespace {

using base::json::Value;
namespace fs = std::filesystem;

constexpr std::string_view DEFAULT_FAMILY = "Maple Mono CN";
constexpr std::uint64_t MAX_SCROLLBACK = 100000;

std::shared_mutex g_lock;
Settings const* g_settings { nullptr };

std::optional<float> number(Value const* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    return static_cast<float>(value->get<double>());
}

float number_or(Value const* value, float fallback)
{
    if (!value)
        return fallback;
    return number(value).value_or(fallback);
}

float line_height(Value const* value)
{
    if (value && value->is_string() && value->get<std::string>() == "standard")
        return 1.3f;
    if (value && value->is_object()) {
        auto it = value->find("custom");
        if (it != value->end() && it->is_number())
            return static_cast<float>(it->get<double>());
    }
    return 1.618f;
}

std::uint64_t scrollback(Value const* value)
{
    if (!value)
        return 10000;
    if (value->is_number_unsigned())
        return std::min(value->get<std::uint64_t>(), MAX_SCROLLBACK);
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return std::min(static_cast<std::uint64_t>(value->get<std::int64_t>()), MAX_SCROLLBACK);
    return 10000;
}

float scroll_multiplier(Value const* value)
{
    auto v = number(value);
    return v && *v > 0 ? *v : 1.0f;
}

ThemeMode theme_mode(Value const* own)
{
    if (!own)
        return ThemeMode::System;
    auto theme = own->find("theme");
    if (theme == own->end() || !theme->is_object())
        return ThemeMode::System;
    auto mode = theme->find("mode");
    if (mode == theme->end() || !mode->is_string())
        return ThemeMode::System;
    if (*mode == "light")
        return ThemeMode::Light;
    if (*mode == "dark")
        return ThemeMode::Dark;
    return ThemeMode::System;
}

Shell shell(Value const* own)
{
    if (!own)
        return {};
    auto terminal = own->find("terminal");
    if (terminal == own->end() || !terminal->is_object())
        return {};
    auto value = terminal->find("shell");
    if (value == terminal->end() || !value->is_object())
        return {};
    auto program = value->find("program");
    if (program == value->end()) {
        auto with_arguments = value->find("with_arguments");
        if (with_arguments == value->end() || !with_arguments->is_object())
            return {};
        program = with_arguments->find("program");
        if (program == with_arguments->end())
            return {};
    }
    if (!program->is_string())
        return {};
    auto trimmed = base::trim(program->get_ref<std::string const&>());
    if (trimmed.empty())
        return {};
    return Shell { std::string(trimmed) };
}

// Copies a string starting at the quote `text[i]` through its closing quote;
// a backslash and the character after it go as a pair.
std::size_t copy_string(std::string_view text, std::size_t i, std::string& out)
{
    out += text[i++];
    while (i < text.size()) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            out += c;
            out += text[i + 1];
            i += 2;
            continue;
        }
        out += c;
        ++i;
        if (c == '"')
            break;
    }
    return i;
}

std::string strip_comments(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            i = copy_string(text, i, out);
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            auto end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            auto end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The next character after `i` that is not Unicode white space, or 0 at the end.
char32_t next_significant(std::string_view text, std::size_t i)
{
    while (i < text.size()) {
        auto cp = base::utf8_next(text, i);
        if (!base::is_unicode_whitespace(cp))
            return cp;
    }
    return 0;
}

// Strings are skipped with their escapes, so a string that ends in an escaped
// backslash ("a\\") closes where it should.
std::string strip_trailing_commas(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            i = copy_string(text, i, out);
            continue;
        }
        ++i;
        if (c == ',') {
            auto next = next_significant(text, i);
            if (next == U'}' || next == U']')
                continue;
        }
        out += c;
    }
    return out;
}

// Removes a member; the last member takes its place and no other moves.
void swap_remove(Value& object, std::string const& key)
{
    auto it = object.find(key);
    if (it == object.end())
        return;
    auto last = std::prev(object.end());
    if (it == last) {
        object.erase(key);
        return;
    }
    Value rebuilt = Value::object();
    auto last_key = last.key();
    Value last_value = *last;
    for (auto m = object.begin(); m != object.end(); ++m) {
        if (m.key() == key)
            rebuilt[last_key] = std::move(last_value);
        else if (m.key() != last_key)
            rebuilt[m.key()] = std::move(m.value());
    }
    object = std::move(rebuilt);
}

}

Value const* Layers::decide(std::string_view key, std::string_view section) const
{
    for (auto const* layer : { own ? &*own : nullptr, zed ? &*zed : nullptr }) {
        if (!layer)
            continue;
        Value const* holder = layer;
        if (!section.empty()) {
            auto it = layer->find(section);
            if (it == layer->end() || !it->is_object())
                continue;
            holder = &*it;
        }
        auto it = holder->find(key);
        if (it != holder->end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

std::string strip_json_comments(std::string_view text)
{
    return strip_trailing_commas(strip_comments(text));
}

std::optional<Value> read_json_file(fs::path const& path)
{
    auto text = base::read_file(path);
    if (text.is_error() || !base::is_valid_utf8(*text))
        return std::nullopt;
    auto value = base::json::parse(strip_json_comments(*text));
    if (value.is_error() || !value->is_object())
        return std::nullopt;
    return std::move(value).value();
}

std::string font_family(Layers const& layers, std::string_view key, std::string_view section)
{
    auto fallback = [&] {
        if (section == "terminal")
            return font_family(layers, "buffer_font_family");
        return std::string(DEFAULT_FAMILY);
    };
    auto const* value = layers.decide(key, section);
    if (value && value->is_string())
        return value->get<std::string>();
    return fallback();
}

FontFeatures font_features(Value const* value)
{
    FontFeatures features;
    if (!value || !value->is_object())
        return features;
    for (auto it = value->begin(); it != value->end(); ++it) {
        auto const& v = it.value();
        if (v.is_number_unsigned())
            features.emplace_back(it.key(), static_cast<std::uint32_t>(v.get<std::uint64_t>()));
        else if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
            features.emplace_back(it.key(), static_cast<std::uint32_t>(v.get<std::int64_t>()));
        else if (v.is_boolean())
            features.emplace_back(it.key(), v.get<bool>() ? 1u : 0u);
    }
    return features;
}

fs::path own_path() { return hive::data_dir() / "settings.json"; }

fs::path zed_path()
{
    auto config = fs::path(".config") / "zed" / "settings.json";
    if (auto home = hive::home_dir())
        return *home / config;
    return config;
}

Settings load()
{
    Layers layers { read_json_file(own_path()), read_json_file(zed_path()) };
    Settings s;

    s.ui_font.family = font_family(layers, "ui_font_family");
    s.ui_font.size = number_or(layers.decide("ui_font_size"), 17);
    s.ui_font.weight = number_or(layers.decide("ui_font_weight"), 600);
    if (auto const* v = layers.decide("ui_font_features"))
        s.ui_font.features = font_features(v);

    auto buffer_size = number_or(layers.decide("buffer_font_size"), 14);
    auto buffer_features = font_features(layers.decide("buffer_font_features"));

    s.terminal_font.family = font_family(layers, "font_family", "terminal");
    s.terminal_font.size = number_or(layers.decide("font_size", "terminal"), buffer_size);
    s.terminal_font.weight = number_or(layers.decide("font_weight", "terminal"), 400);
    if (auto const* v = layers.decide("font_features", "terminal"))
        s.terminal_font.features = font_features(v);
    else
        s.terminal_font.features = std::move(buffer_features);

    s.line_height = line_height(layers.decide("line_height", "terminal"));
    s.max_scroll_history_lines = scrollback(layers.decide("max_scroll_history_lines", "terminal"));
    s.scroll_multiplier = scroll_multiplier(layers.decide("scroll_multiplier", "terminal"));
    auto const* copy = layers.decide("copy_on_select", "terminal");
    s.copy_on_select = copy && copy->is_boolean() && copy->get<bool>();

    // The theme and the shell are this program's own choices, never Zed's.
    s.theme_mode = theme_mode(layers.own ? &*layers.own : nullptr);
    s.shell = shell(layers.own ? &*layers.own : nullptr);
    return s;
}

Settings const& global()
{
    {
        std::shared_lock lock(g_lock);
        if (g_settings)
            return *g_settings;
    }
    std::unique_lock lock(g_lock);
    if (!g_settings)
        g_settings = new Settings(load());
    return *g_settings;
}

void publish(Settings settings)
{
    // Never freed: references handed out earlier stay valid.
    auto* fresh = new Settings(std::move(settings));
    std::unique_lock lock(g_lock);
    g_settings = fresh;
}

base::Status write_setting_file(std::vector<std::string> const& key_path, std::optional<Value> value)
{
    if (key_path.empty())
        return base::ok();
    auto file = own_path();
    Value root = Value::object();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec))) {
        auto read = read_json_file(file);
        if (!read)
            return base::err("{} is not a JSON object; it was left unchanged", file.string());
        root = std::move(*read);
    }

    Value* object = &root;
    for (auto const& key : std::span(key_path).first(key_path.size() - 1)) {
        auto& member = (*object)[key];
        if (!member.is_object())
            member = Value::object();
        object = &member;
    }
    auto const& last = key_path.back();
    if (value)
        (*object)[last] = std::move(*value);
    else
        swap_remove(*object, last);

    auto dir = hive::data_dir();
    if (!dir.empty()) {
        fs::create_directories(dir, ec);
        if (ec)
            return base::err("cannot create {}: {}", dir.string(), ec.message());
    }
    TRY_VOID(base::write_file_atomic(file, base::json::pretty(root), 0666));
    publish(load());
    return base::ok();
}

std::string save_error_text(std::string_view error)
{
    static constexpr i18n::Message lead { "Could not save settings.json: {}", "无法保存 settings.json：{}", "settings.jsonを保存できません：{}" };
    auto text = std::string(i18n::pick(lead));
    auto at = text.find("{}");
    text.replace(at, 2, error);
    return text;
}

void write_setting(std::optional<std::string>& save_error, std::vector<std::string> const& key_path,
    std::optional<Value> value, gui::WindowAppearance appearance, gui::App& cx)
{
    auto status = write_setting_file(key_path, std::move(value));
    if (status.is_ok())
        save_error.reset();
    else
        save_error = save_error_text(status.error());
    theme::set_appearance(appearance);
    cx.refresh_windows();
}

}
