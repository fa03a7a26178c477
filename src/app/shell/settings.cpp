/*
 * Turns two JSON files into one settings record and writes single changes back. Reading goes from
 * file text through comment and comma stripping to a parsed layer. Each key is then asked of the
 * program's own layer before Zed's, and a small converter per setting turns bad values into
 * defaults. Writing changes the parsed record and the user's text side by side, and keeps the
 * edited text only when it parses back to that record. After a write the files are loaded again
 * and the new record is published under a lock that readers share.
 */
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

// Guards the pointer only. A record is not changed once it is published, so readers use it without
// holding the lock.
std::shared_mutex g_lock;
Settings const* g_settings { nullptr };

// None covers both a missing value and one of another type, so a quoted "14" is not taken as a
// number.
std::optional<float> number(Value const* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    return static_cast<float>(value->get<double>());
}

// A value of the wrong type gives the fallback, not the next layer's value: decide has already
// settled on a layer without looking at types.
float number_or(Value const* value, float fallback)
{
    if (!value)
        return fallback;
    return number(value).value_or(fallback);
}

// Three outcomes: the string "standard" gives 1.3, an object such as {"custom": 1.4} gives its
// number, and everything else gives 1.618. A bare number such as 1.4 is among the rest, so it
// gives 1.618 too.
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

// Whole numbers from 0 up are kept and capped, so 250000 becomes 100000 and 0 stays 0. Negative
// numbers, fractions and other types give 10000.
std::uint64_t scrollback(Value const* value)
{
    if (!value)
        return 10000;
    if (value->is_number_unsigned())
        return std::min(value->get<std::uint64_t>(), MAX_SCROLLBACK);
    // Covers a non-negative number held as a signed integer. The sign is checked before the cast,
    // since -1 cast to unsigned would become a huge count and end up at the cap.
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return std::min(static_cast<std::uint64_t>(value->get<std::int64_t>()), MAX_SCROLLBACK);
    return 10000;
}

// Zero and negative factors fall back to 1, so scrolling can neither stop nor turn round.
float scroll_multiplier(Value const* value)
{
    auto v = number(value);
    return v && *v > 0 ? *v : 1.0f;
}

// Reads theme.mode from the one layer it is given, without going through decide. A theme written
// as a plain string, a missing mode or an unknown mode all mean System.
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

// Accepts two shapes under terminal.shell: {"program": "fish"} and {"with_arguments": {"program":
// "fish"}}. From the second only the program is read. Whatever yields no usable name returns an
// empty Shell, which means the system's choice.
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
    // A direct program member wins as soon as it exists. If it is not a string the result is the
    // system shell, and with_arguments is not tried.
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
    // A name of white space alone counts as no program, which keeps the rule that a stored program
    // is never empty.
    auto trimmed = base::trim(program->get_ref<std::string const&>());
    if (trimmed.empty())
        return {};
    return Shell { std::string(trimmed) };
}

// Copies a string starting at the quote `text[i]` through its closing quote;
// a backslash and the character after it go as a pair.
std::size_t copy_string(std::string_view text, std::size_t i, std::string& out)
{
    // The opening quote is copied before the loop, or the loop would take it for the closing one.
    // A string that never closes is copied to the end of the text.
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
            // Stops at the newline, not past it, so the line break is copied on the next round. A
            // comment on the last line runs to the end of the text.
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
            // The comma is dropped only when a closing brace or bracket comes next, so [1, 2, ]
            // becomes [1, 2 ]. The look-ahead knows white space but not comments, which is why
            // they must be gone by now.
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
    // With members a, b, c, d, removing b gives a, d, c. A removal in edit_text rearranges the
    // user's text the same way, so the record and the text stay in step.
    auto it = object.find(key);
    if (it == object.end())
        return;
    auto last = std::prev(object.end());
    if (it == last) {
        object.erase(key);
        return;
    }
    Value rebuilt = Value::object();
    // The last member is copied out first: its new place comes up in the loop before its old one,
    // which the loop then skips.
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



// ---- editing one member in the user's text, comments and all ----

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past white space and comments.
std::size_t skip_blank(std::string_view text, std::size_t i)
{
    while (i < text.size()) {
        if (is_blank_byte(text[i])) {
            ++i;
        } else if (text.substr(i, 2) == "//") {
            auto end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end;
        } else if (text.substr(i, 2) == "/*") {
            auto end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else {
            break;
        }
    }
    return i;
}

// Past the string that starts at the quote `text[i]`.
std::size_t skip_string(std::string_view text, std::size_t i)
{
    ++i;
    while (i < text.size()) {
        if (text[i] == '\\')
            i += 2;
        else if (text[i++] == '"')
            return i;
    }
    // A backslash as the final byte moves i beyond the end, so the size is returned here instead
    // of i. Callers can use the result as an offset.
    return text.size();
}

// Returns the offset just past the value at i. It finds the extent without checking the value;
// write_setting_file parses the edited text later and drops it if it is malformed.
std::size_t skip_value(std::string_view text, std::size_t i)
{
    if (i >= text.size())
        return i;
    if (text[i] == '"')
        return skip_string(text, i);
    if (text[i] == '{' || text[i] == '[') {
        int depth = 0;
        while (i < text.size()) {
            // Comments and strings are stepped over whole, so braces inside them do not count.
            // Braces and brackets share one depth: {"a": [1]} goes 1, 2, 1, 0 and ends at the last
            // brace.
            i = skip_blank(text, i);
            if (i >= text.size())
                break;
            char c = text[i];
            if (c == '"') {
                i = skip_string(text, i);
                continue;
            }
            ++i;
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i;
        }
        return text.size();
    }
    // A number, true, false or null ends at white space, a comma or a closing sign. The slash is
    // there for a comment that follows without a space, as in 14// size.
    while (i < text.size() && !is_blank_byte(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']' && text[i] != '/')
        ++i;
    return i;
}

// One member as byte offsets into the scanned text: key_start is at the key's opening quote,
// value_end is one past the value. An edit shifts the offsets behind it, so edit_text scans once
// per level and orders its edits with care.
struct Member {
    std::string key;
    std::size_t key_start;
    std::size_t value_start;
    std::size_t value_end;
};

// The members of the object whose brace is at `open`, and where it closes.
std::optional<std::vector<Member>> scan_object(std::string_view text, std::size_t open, std::size_t& close)
{
    std::vector<Member> members;
    std::size_t i = skip_blank(text, open + 1);
    while (i < text.size() && text[i] != '}') {
        if (text[i] != '"')
            return std::nullopt;
        std::size_t key_end = skip_string(text, i);
        // The key is parsed with its quotes, so one written with escapes compares equal to the
        // plain name in the key path.
        auto key = base::json::parse(text.substr(i, key_end - i));
        if (key.is_error() || !key->is_string())
            return std::nullopt;
        std::size_t colon = skip_blank(text, key_end);
        if (colon >= text.size() || text[colon] != ':')
            return std::nullopt;
        std::size_t value_start = skip_blank(text, colon + 1);
        std::size_t value_end = skip_value(text, value_start);
        members.push_back({ key->get<std::string>(), i, value_start, value_end });
        i = skip_blank(text, value_end);
        // A comma is stepped over when present but not demanded, which lets a trailing comma
        // through. Commas and comments are not part of the member's own offsets.
        if (i < text.size() && text[i] == ',')
            i = skip_blank(text, i + 1);
    }
    // The text ended before the closing brace. The close argument is set only on success.
    if (i >= text.size())
        return std::nullopt;
    close = i;
    return members;
}

// The white space that starts the line holding `pos`.
std::string indent_at(std::string_view text, std::size_t pos)
{
    // The search starts one before pos to find the newline that opens its line. Without one the
    // line starts at 0. For {"a": 1} on a single line the result is empty, as the brace is no
    // white space.
    std::size_t start = text.rfind('\n', pos == 0 ? 0 : pos - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::size_t end = start;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t'))
        ++end;
    return std::string(text.substr(start, end - start));
}

// The value printed as the file prints it, its later lines indented to sit under `indent`.
std::string printed(Value const& value, std::string const& indent)
{
    std::string out;
    // JSON escapes line breaks inside strings, so each newline met here belongs to the layout and
    // can take the indent.
    for (char c : base::json::pretty(value)) {
        out += c;
        if (c == '\n')
            out += indent;
    }
    return out;
}

// Wraps the value from the innermost key outwards: keys a, b and value 1 give {"a": {"b": 1}}.
// With no keys the value comes back as it is.
Value nested(std::span<std::string const> keys, Value value)
{
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        Value object = Value::object();
        object[*it] = std::move(value);
        value = std::move(object);
    }
    return value;
}

// The key goes through the JSON printer to get its quotes and escapes. The first line carries no
// indent; callers put it in themselves.
std::string member_text(std::string const& key, Value const& value, std::string const& indent)
{
    return base::json::compact(Value(key)) + ": " + printed(value, indent);
}

// Where the member at `index` and the comma that goes with it end, for removal.
std::pair<std::size_t, std::size_t> member_span(std::string_view text, std::vector<Member> const& members, std::size_t index)
{
    auto const& m = members[index];
    std::size_t start = m.key_start;
    std::size_t end = m.value_end;
    std::size_t after = skip_blank(text, end);
    // With a comma behind it the member takes that comma along. The last member without one takes
    // the comma before it instead: removing b from {"a": 1, "b": 2} cuts from the comma and leaves
    // {"a": 1}.
    if (after < text.size() && text[after] == ',') {
        end = after + 1;
    } else if (index > 0) {
        // The last member takes the comma before it along.
        std::size_t comma = skip_blank(text, members[index - 1].value_end);
        if (comma < text.size() && text[comma] == ',')
            start = comma;
        return { start, end };
    }
    // A member on a line of its own takes the line along.
    std::size_t line_start = start;
    while (line_start > 0 && (text[line_start - 1] == ' ' || text[line_start - 1] == '\t'))
        --line_start;
    std::size_t line_end = end;
    while (line_end < text.size() && (text[line_end] == ' ' || text[line_end] == '\t'))
        ++line_end;
    // The whole line goes only if nothing else stands on it. With a neighbour or a comment on the
    // same line, just the member and its comma are cut.
    if ((line_start == 0 || text[line_start - 1] == '\n') && line_end < text.size() && text[line_end] == '\n')
        return { line_start, line_end + 1 };
    return { start, end };
}

// The user's text with one key path set or removed, everything else as it
// was; nothing when the text is not shaped as expected.
std::optional<std::string> edit_text(std::string text, std::vector<std::string> const& key_path, std::optional<Value> const& value)
{
    // Comments before the top-level brace are allowed and kept.
    std::size_t open = skip_blank(text, 0);
    if (open >= text.size() || text[open] != '{')
        return std::nullopt;
    // Each round handles one key of the path: it either goes down into an existing object or makes
    // the edit and returns. The text is not touched before that, so the offsets of the current
    // scan are good for the edit.
    for (std::size_t depth = 0; depth < key_path.size(); ++depth) {
        std::size_t close = 0;
        auto members = scan_object(text, open, close);
        if (!members)
            return std::nullopt;
        auto const& key = key_path[depth];
        bool last = depth + 1 == key_path.size();
        auto found = std::find_if(members->begin(), members->end(), [&](Member const& m) { return m.key == key; });
        // What goes below `key` when the path is made from here: the value, or
        // for a removal the empty objects the record gains on the way.
        auto below = [&] {
            // For a removal the last key is left out. With the path terminal, shell, program and
            // no terminal in the file, this gives {"shell": {}}, the same empty objects that
            // write_setting_file adds to its record; otherwise the later comparison would fail.
            auto keys = std::span(key_path).subspan(depth + 1);
            return value ? nested(keys, *value) : nested(keys.first(keys.size() - 1), Value::object());
        };
        if (found == members->end()) {
            // Removing a key that is not there changes nothing, but still counts as a successful
            // edit.
            if (!value && last)
                return text;
            auto rest = below();
            if (members->empty()) {
                auto outer = indent_at(text, open);
                auto inner = outer + "  ";
                auto body = member_text(key, rest, inner);
                // Bare means only white space between the braces, and then {} is opened up over
                // three lines. If a comment stands there, the member is inserted right after the
                // brace and the comment stays behind it.
                bool bare = text.find_first_not_of(" \t\r\n", open + 1) == close;
                if (bare)
                    text.replace(open + 1, close - open - 1, "\n" + inner + body + "\n" + outer);
                else
                    text.insert(open + 1, "\n" + inner + body);
                return text;
            }
            auto const& tail = members->back();
            auto indent = indent_at(text, tail.key_start);
            auto body = "\n" + indent + member_text(key, rest, indent);
            std::size_t after = skip_blank(text, tail.value_end);
            // The file already has a trailing comma, which now separates the old last member from
            // the new one, so no other comma is added.
            if (after < text.size() && text[after] == ',') {
                text.insert(after + 1, body);
                return text;
            }
            // After a comment that ends the last member's line, not before it.
            std::size_t at = tail.value_end;
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
                ++at;
            // For "a": 1 // note the new member goes after the note, on its own line. The min
            // covers a comment that ends the text without a newline, where find gives npos.
            if (std::string_view(text).substr(at, 2) == "//")
                at = std::min(text.find('\n', at), text.size());
            else
                at = tail.value_end;
            text.insert(at, body);
            // The comma goes in second because it lies at or before the body; inserted first, it
            // would shift the place where the body belongs. The result reads "a": 1, // note and
            // then the new member.
            text.insert(tail.value_end, ",");
            return text;
        }
        // Only an existing object is entered. Another value in the middle of the path, such as
        // "terminal": null, is replaced further down by freshly made objects.
        if (!last && found->value_start < text.size() && text[found->value_start] == '{') {
            open = found->value_start;
            continue;
        }
        if (last && !value) {
            // The last member moves into the removed one's place; no other moves.
            std::size_t index = static_cast<std::size_t>(found - members->begin());
            std::size_t end = members->size() - 1;
            auto const& tail = (*members)[end];
            // Copied before the erase. The tail is cut first, and as it lies behind the removed
            // member, that member's offsets still hold for the replace. Removing a from
            // {"a":1,"b":2,"c":3} gives {"a":1,"b":2} and then {"c":3,"b":2}.
            std::string tail_text = text.substr(tail.key_start, tail.value_end - tail.key_start);
            auto [start, stop] = member_span(text, *members, end);
            text.erase(start, stop - start);
            if (index != end)
                text.replace(found->key_start, found->value_end - found->key_start, tail_text);
            return text;
        }
        // Reached with a value to set, or with a path that must be made below this key. A removal
        // at the last key has returned above, so value is present when last is true.
        auto replacement = last ? *value : below();
        text.replace(found->value_start, found->value_end - found->value_start, printed(replacement, indent_at(text, found->key_start)));
        return text;
    }
    // Reached only for an empty key path, since the round for the last key returns in every
    // branch.
    return std::nullopt;
}
}

// The pointer leads into this Layers object, so it must not outlive it. A section that is missing
// or not an object passes the question on to the next layer, as a null value does. The type of the
// value found is not checked.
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

// None stands for a missing file as well as a broken one. load treats both as an absent layer,
// while write_setting_file first checks that the file exists, so it can refuse to overwrite a
// broken one.
std::optional<Value> read_json_file(fs::path const& path)
{
    auto text = base::read_file(path);
    if (text.is_error() || !base::is_valid_utf8(*text))
        return std::nullopt;
    // An empty file (made by hand, or cut short) holds no setting, and nothing is lost by writing to it.
    if (base::trim(*text).empty())
        return Value::object();
    auto value = base::json::parse(strip_json_comments(*text));
    if (value.is_error() || !value->is_object())
        return std::nullopt;
    return std::move(value).value();
}

std::string font_family(Layers const& layers, std::string_view key, std::string_view section)
{
    auto fallback = [&] {
        // The terminal falls back to the top-level buffer family. That call has no section, so its
        // own fallback is the default and the recursion ends after one step.
        if (section == "terminal")
            return font_family(layers, "buffer_font_family");
        return std::string(DEFAULT_FAMILY);
    };
    auto const* value = layers.decide(key, section);
    if (value && value->is_string())
        return value->get<std::string>();
    return fallback();
}

// Booleans become 1 and 0, so {"calt": false, "cv01": 2} gives calt 0 and cv01 2. Negative
// numbers, fractions and other types are skipped without dropping the rest.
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
    // Without a home directory the path stays relative, so it is looked up from the working
    // directory.
    return config;
}

Settings load()
{
    // Both files are read once, so all settings below come from the same pair of texts.
    Layers layers { read_json_file(own_path()), read_json_file(zed_path()) };
    Settings s;

    s.ui_font.family = font_family(layers, "ui_font_family");
    s.ui_font.size = number_or(layers.decide("ui_font_size"), 17);
    s.ui_font.weight = number_or(layers.decide("ui_font_weight"), 600);
    // With no such key the record keeps its default, calt 0. A key that is present replaces the
    // whole list, so an empty object clears that default.
    if (auto const* v = layers.decide("ui_font_features"))
        s.ui_font.features = font_features(v);

    auto buffer_size = number_or(layers.decide("buffer_font_size"), 14);
    auto buffer_features = font_features(layers.decide("buffer_font_features"));

    s.terminal_font.family = font_family(layers, "font_family", "terminal");
    // Both layers are asked for the terminal's own key before the buffer size counts. With
    // buffer_font_size 15 in the own file and a terminal font_size of 13 in Zed's, the result is
    // 13.
    s.terminal_font.size = number_or(layers.decide("font_size", "terminal"), buffer_size);
    s.terminal_font.weight = number_or(layers.decide("font_weight", "terminal"), 400);
    // The terminal's features replace the buffer's as a whole; the two lists are not merged.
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
    // The shared lock is released before this one is taken, as a shared_mutex cannot be upgraded.
    // Another thread may have loaded in between, hence the second check. load runs with the lock
    // held, so it must not call global.
    std::unique_lock lock(g_lock);
    if (!g_settings)
        g_settings = new Settings(load());
    return *g_settings;
}

void publish(Settings settings)
{
    // Never freed: references handed out earlier stay valid.
    auto* fresh = new Settings(std::move(settings));
    // The record is built before the lock is taken, so readers wait only for the pointer change.
    // Code that kept an older reference goes on seeing the old values until it calls global again.
    std::unique_lock lock(g_lock);
    g_settings = fresh;
}

base::Status write_setting_file(std::vector<std::string> const& key_path, std::optional<Value> value)
{
    // An empty path names no member, and the size minus one below would wrap round.
    if (key_path.empty())
        return base::ok();
    auto file = own_path();
    Value root = Value::object();
    std::optional<std::string> original;
    std::error_code ec;
    // The link itself is looked at, not its target. A link to a missing file therefore counts as
    // existing, fails to read and ends in the error below.
    if (fs::exists(fs::symlink_status(file, ec))) {
        auto read = read_json_file(file);
        if (!read)
            return base::err("{} is not a JSON object; it was left unchanged", file.string());
        root = std::move(*read);
        original = base::read_file(file).value_or(std::string());
    }

    // Walks down to the object that holds the last key, making objects where there are none and
    // replacing other values on the way. This happens for removals too, and edit_text follows the
    // same rule.
    Value* object = &root;
    for (auto const& key : std::span(key_path).first(key_path.size() - 1)) {
        auto& member = (*object)[key];
        if (!member.is_object())
            member = Value::object();
        object = &member;
    }
    auto const& last = key_path.back();
    if (value)
        (*object)[last] = *value;
    else
        swap_remove(*object, last);

    // The one member is edited in the user's own text, so comments, trailing
    // commas and layout elsewhere stay; the edit is checked against the
    // intended record, and only a text it cannot follow is written afresh.
    std::string text = base::json::pretty(root);
    if (original) {
        auto edited = edit_text(*original, key_path, value);
        if (edited) {
            // The edited text has to pass the same stripping and parsing as a normal read and
            // equal the intended record. If not, the freshly printed root from above is written,
            // without the user's comments.
            auto check = base::json::parse(strip_json_comments(*edited));
            if (check.is_ok() && *check == root)
                text = std::move(*edited);
        }
    }

    // It chooses the program the terminals run: for the user alone.
    TRY_VOID(base::make_private_dirs(hive::data_dir()));
    TRY_VOID(base::write_file_atomic(file, text));
    // Loaded from both files again instead of built from root, because Zed's layer counts as well:
    // once an own key is removed, Zed's value for it takes effect.
    publish(load());
    return base::ok();
}

std::string save_error_text(std::string_view error)
{
    static constexpr i18n::Message lead { "Could not save settings.json: {}", "无法保存 settings.json：{}", "settings.jsonを保存できません：{}" };
    auto text = std::string(i18n::pick(lead));
    auto at = text.find("{}");
    // Replaces the placeholder as plain text, so braces inside the error are not read as a format.
    // Each translation must contain {}, or at would be npos and replace would throw.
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
    // Runs after a failed write as well as a good one. It has to follow the write, which publishes
    // the new record.
    theme::set_appearance(appearance);
    cx.refresh_windows();
}

}
