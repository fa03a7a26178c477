#include "app/shell/state.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <span>

#include "hive/paths.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/json.h"
#include "base/utf8.h"

namespace state {

namespace {

using base::json::Fields;
using base::json::Value;
namespace fs = std::filesystem;

template<typename E>
struct EnumString {
    std::string_view text;
    E value;
};

constexpr EnumString<Tab> TAB_STRINGS[] = {
    { "files", Tab::Files }, { "game", Tab::Game }, { "quorbs", Tab::Quorbs }, { "git", Tab::Git }, { "ranks", Tab::Ranks },
    // Names of older versions of the program.
    { "claude", Tab::Game }, { "stats", Tab::Game }, { "map", Tab::Quorbs },
};
constexpr EnumString<GameMode> GAME_MODE_STRINGS[] = {
    { "westworld", GameMode::Westworld }, { "factory", GameMode::Factory }, { "chips", GameMode::Chips },
    { "rhythm", GameMode::Rhythm }, { "loom", GameMode::Loom },
};
constexpr EnumString<CardStart> CARD_START_STRINGS[] = {
    { "remember", CardStart::Remember }, { "open", CardStart::Open }, { "folded", CardStart::Folded },
};
constexpr EnumString<Background> BACKGROUND_STRINGS[] = {
    { "play", Background::Play }, { "duck", Background::Duck }, { "mute", Background::Mute },
};

// The first string of a value is the one written.
template<typename E, std::size_t N>
std::string_view enum_text(EnumString<E> const (&strings)[N], E value)
{
    for (auto const& s : strings) {
        if (s.value == value)
            return s.text;
    }
    return strings[0].text;
}

// An enum is one of its strings, or an object whose only key is one with a null value.
template<typename E, std::size_t N>
base::Result<E> read_enum(Value const& value, EnumString<E> const (&strings)[N], std::string_view what)
{
    std::string text;
    if (value.is_string())
        text = value.get<std::string>();
    else if (value.is_object() && value.size() == 1 && value.begin().value().is_null())
        text = value.begin().key();
    else
        return base::err("{}: expected a string, found {}", what, base::json::kind_name(value));
    for (auto const& s : strings) {
        if (s.text == text)
            return s.value;
    }
    return base::err("{}: unknown value \"{}\"", what, text);
}

// A present key must hold a value of its type; null is no value here.
template<typename T>
base::Status read(Fields const& fields, std::string_view key, T& out)
{
    if (auto const* v = fields.find(key))
        out = TRY(base::json::convert<T>(*v, key));
    return base::ok();
}

// Optional keys also take null for none.
template<typename T>
base::Status read_optional(Fields const& fields, std::string_view key, std::optional<T>& out)
{
    out = TRY(fields.optional<T>(key));
    return base::ok();
}

template<typename E, std::size_t N>
base::Status read_enum_field(Fields const& fields, std::string_view key, EnumString<E> const (&strings)[N], E& out)
{
    if (auto const* v = fields.find(key))
        out = TRY(read_enum(*v, strings, key));
    return base::ok();
}

// A path that is not UTF-8 is kept as "%" and its bytes, with every byte
// outside ASCII and every "%" as %XX. Real paths start with "/", so the mark
// is free; a path that itself starts with "%" is written escaped too.
std::string escape_path(std::string const& native)
{
    if (base::is_valid_utf8(native) && !native.starts_with('%'))
        return native;
    std::string out = "%";
    for (unsigned char c : native) {
        if (c >= 0x80 || c == '%')
            out += fmt::format("%{:02X}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

base::Result<fs::path> unescape_path(std::string const& text, std::string_view what)
{
    if (!text.starts_with('%'))
        return fs::path(text);
    std::string out;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned byte = 0;
        auto hex = std::string_view(text).substr(i + 1, 2);
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), byte, 16);
        if (hex.size() != 2 || ec != std::errc() || end != hex.data() + 2)
            return base::err("{}: a bad escape in {}", what, text);
        out += static_cast<char>(byte);
        i += 2;
    }
    return fs::path(out);
}

base::Status read_path(Fields const& fields, std::string_view key, fs::path& out)
{
    if (auto const* v = fields.find(key))
        out = TRY(unescape_path(TRY(base::json::to_string(*v, key)), key));
    return base::ok();
}

constexpr std::string_view LEVELS_FIELDS[] = { "master", "music", "sfx", "mute", "music_on", "sfx_on", "background" };
constexpr std::string_view PREFS_FIELDS[] = { "restore_project", "start_tab", "lang", "card_start", "reduce_motion", "sound" };
constexpr std::string_view CARD_FIELDS[] = { "w", "h" };
constexpr std::string_view PROJECT_FIELDS[] = { "root", "panes", "next", "names", "reading" };
constexpr std::string_view STATE_FIELDS[] = { "projects", "active", "card_folded", "card", "card_maximized", "tab", "game_mode", "prefs" };

base::Result<Levels> read_levels(Value const& value)
{
    auto f = TRY(Fields::object_or_array(value, "sound", LEVELS_FIELDS));
    Levels levels;
    TRY_VOID(read(f, "master", levels.master));
    TRY_VOID(read(f, "music", levels.music));
    TRY_VOID(read(f, "sfx", levels.sfx));
    TRY_VOID(read(f, "mute", levels.mute));
    TRY_VOID(read(f, "music_on", levels.music_on));
    TRY_VOID(read(f, "sfx_on", levels.sfx_on));
    TRY_VOID(read_enum_field(f, "background", BACKGROUND_STRINGS, levels.background));
    return levels;
}

base::Result<Prefs> read_prefs(Value const& value)
{
    auto f = TRY(Fields::object_or_array(value, "prefs", PREFS_FIELDS));
    Prefs prefs;
    TRY_VOID(read(f, "restore_project", prefs.restore_project));
    if (auto const* v = f.find("start_tab"); v && !v->is_null())
        prefs.start_tab = TRY(read_enum(*v, TAB_STRINGS, "start_tab"));
    TRY_VOID(read_optional(f, "lang", prefs.lang));
    TRY_VOID(read_enum_field(f, "card_start", CARD_START_STRINGS, prefs.card_start));
    TRY_VOID(read(f, "reduce_motion", prefs.reduce_motion));
    if (auto const* v = f.find("sound"))
        prefs.sound = TRY(read_levels(*v));
    return prefs;
}

base::Result<CardRect> read_card(Value const& value)
{
    auto f = TRY(Fields::object_or_array(value, "card", CARD_FIELDS));
    CardRect card;
    TRY_VOID(read(f, "w", card.w));
    TRY_VOID(read(f, "h", card.h));
    return card;
}

base::Result<ProjectState> read_project(Value const& value)
{
    auto f = TRY(Fields::object_or_array(value, "project", PROJECT_FIELDS));
    ProjectState project;
    TRY_VOID(read_path(f, "root", project.root));
    if (auto const* v = f.find("panes")) {
        if (!v->is_array())
            return base::err("panes: expected an array, found {}", base::json::kind_name(*v));
        for (auto const& pane : *v)
            project.panes.push_back(TRY(base::json::to_string(pane, "panes")));
    }
    TRY_VOID(read(f, "next", project.next));
    if (auto const* v = f.find("names")) {
        if (!v->is_object())
            return base::err("names: expected an object, found {}", base::json::kind_name(*v));
        for (auto it = v->begin(); it != v->end(); ++it)
            project.names[it.key()] = TRY(base::json::to_string(it.value(), "names"));
    }
    if (auto const* v = f.find("reading"); v && !v->is_null())
        project.reading = TRY(unescape_path(TRY(base::json::to_string(*v, "reading")), "reading"));
    return project;
}

base::Result<State> read_state(Value const& value)
{
    auto f = TRY(Fields::object_or_array(value, "state", STATE_FIELDS));
    State state;
    if (auto const* v = f.find("projects")) {
        if (!v->is_array())
            return base::err("projects: expected an array, found {}", base::json::kind_name(*v));
        for (auto const& project : *v)
            state.projects.push_back(TRY(read_project(project)));
    }
    TRY_VOID(read(f, "active", state.active));
    TRY_VOID(read(f, "card_folded", state.card_folded));
    if (auto const* v = f.find("card"))
        state.card = TRY(read_card(*v));
    TRY_VOID(read(f, "card_maximized", state.card_maximized));
    TRY_VOID(read_enum_field(f, "tab", TAB_STRINGS, state.tab));
    // "claude_mode" is the older name of the same key.
    auto const* mode = f.find("game_mode");
    if (value.is_object()) {
        if (auto it = value.find("claude_mode"); it != value.end()) {
            if (mode)
                return base::err("duplicate key `game_mode`");
            mode = &*it;
        }
    }
    if (mode)
        state.game_mode = TRY(read_enum(*mode, GAME_MODE_STRINGS, "game_mode"));
    if (auto const* v = f.find("prefs"))
        state.prefs = TRY(read_prefs(*v));
    return state;
}

// The shortest decimal that reads back as the same 32-bit float; the JSON
// writer then prints it as such (whole numbers with ".0"). A non-finite value
// has no JSON form and would make the whole file unreadable, so it is written
// as the field's default.
Value f32(float value, float fallback)
{
    if (!std::isfinite(value))
        value = fallback;
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    *end = '\0';
    return Value(std::strtod(buffer, nullptr));
}

Value path_value(fs::path const& path) { return Value(escape_path(path.native())); }

Value write_levels(Levels const& levels)
{
    Levels const defaults;
    Value v = Value::object();
    v["master"] = f32(levels.master, defaults.master);
    v["music"] = f32(levels.music, defaults.music);
    v["sfx"] = f32(levels.sfx, defaults.sfx);
    v["mute"] = levels.mute;
    v["music_on"] = levels.music_on;
    v["sfx_on"] = levels.sfx_on;
    v["background"] = background_name(levels.background);
    return v;
}

Value write_prefs(Prefs const& prefs)
{
    Value v = Value::object();
    v["restore_project"] = prefs.restore_project;
    if (prefs.start_tab)
        v["start_tab"] = tab_name(*prefs.start_tab);
    if (prefs.lang)
        v["lang"] = *prefs.lang;
    v["card_start"] = card_start_name(prefs.card_start);
    v["reduce_motion"] = prefs.reduce_motion;
    v["sound"] = write_levels(prefs.sound);
    return v;
}

Value write_project(ProjectState const& project)
{
    Value v = Value::object();
    v["root"] = path_value(project.root);
    v["panes"] = Value::array();
    for (auto const& pane : project.panes)
        v["panes"].push_back(pane);
    v["next"] = project.next;
    if (!project.names.empty()) {
        Value names = Value::object();
        for (auto const& [id, name] : project.names)
            names[id] = name;
        v["names"] = std::move(names);
    }
    if (project.reading)
        v["reading"] = path_value(*project.reading);
    return v;
}

// One copy per distinct damaged text, though the file is loaded several times.
void keep_damaged_file(fs::path const& file, std::string const& text)
{
    static std::size_t last_kept = 0;
    auto hash = std::hash<std::string> {}(text);
    if (hash == last_kept)
        return;
    if (base::keep_corrupt_copy(file).is_ok())
        last_kept = hash;
}

}

std::string_view tab_name(Tab tab) { return enum_text(TAB_STRINGS, tab); }
std::string_view game_mode_name(GameMode mode) { return enum_text(GAME_MODE_STRINGS, mode); }
std::string_view card_start_name(CardStart start) { return enum_text(CARD_START_STRINGS, start); }
std::string_view background_name(Background background) { return enum_text(BACKGROUND_STRINGS, background); }

fs::path path() { return hive::state_path(); }

base::Result<State> parse(std::string_view text)
{
    if (!base::is_valid_utf8(text))
        return base::err("state.json is not valid UTF-8");
    // The JSON reader would skip a byte-order mark; this file never has one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return base::err("state.json starts with a byte-order mark");
    auto value = TRY(base::json::parse(text));
    return read_state(value);
}

base::Result<std::string> print(State const& state)
{
    CardRect const card_defaults;
    Value v = Value::object();
    v["projects"] = Value::array();
    for (auto const& project : state.projects)
        v["projects"].push_back(write_project(project));
    v["active"] = state.active;
    v["card_folded"] = state.card_folded;
    v["card"] = Value::object();
    v["card"]["w"] = f32(state.card.w, card_defaults.w);
    v["card"]["h"] = f32(state.card.h, card_defaults.h);
    v["card_maximized"] = state.card_maximized;
    v["tab"] = tab_name(state.tab);
    v["game_mode"] = game_mode_name(state.game_mode);
    v["prefs"] = write_prefs(state.prefs);
    return base::json::pretty(v);
}

namespace {

std::optional<std::string> cannot_read(fs::path const& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    if (errno == ENOENT || errno == ENOTDIR)
        return std::nullopt;
    return fmt::format("cannot read {}: {}", file.string(), std::strerror(errno));
}

}

std::optional<std::string> unreadable() { return cannot_read(path()); }

namespace {

// What waits to be written and what is being written, each with the file it
// goes to (tests change the data directory between apps of one process).
struct Staging {
    std::mutex mutex;
    std::condition_variable idle;
    std::optional<std::pair<fs::path, State>> staged;
    std::optional<std::pair<fs::path, State>> writing;
    bool busy { false };
};

// Never destroyed: a pool thread may still be writing as the program's statics go.
Staging& staging()
{
    static auto* s = new Staging;
    return *s;
}

std::optional<State> unwritten(fs::path const& file)
{
    auto& s = staging();
    std::lock_guard lock(s.mutex);
    if (s.staged && s.staged->first == file)
        return s.staged->second;
    if (s.writing && s.writing->first == file)
        return s.writing->second;
    return std::nullopt;
}

base::Status write_to(fs::path const& file, State const& state);

// Writes until nothing is staged; the caller has made itself the writer.
base::Status write_all(std::unique_lock<std::mutex>& lock)
{
    auto& s = staging();
    base::Status status;
    while (s.staged) {
        s.writing = std::move(s.staged);
        s.staged.reset();
        lock.unlock();
        // Only this thread changes `writing` until it is done; loads copy it meanwhile.
        status = write_to(s.writing->first, s.writing->second);
        lock.lock();
        s.writing.reset();
    }
    s.busy = false;
    s.idle.notify_all();
    return status;
}

}

State load()
{
    auto file = path();
    if (auto state = unwritten(file))
        return std::move(*state);
    auto text = base::read_file(file);
    if (text.is_error())
        return {};
    auto parsed = parse(*text);
    if (parsed.is_error()) {
        keep_damaged_file(file, *text);
        return {};
    }
    auto state = std::move(parsed).value();
    // A folder that is gone may be on a drive not mounted yet: it stays.
    std::erase_if(state.projects, [](ProjectState const& project) {
        std::error_code ec;
        return project.root.empty() || (fs::exists(project.root, ec) && !fs::is_directory(project.root, ec));
    });
    return state;
}

bool is_missing(ProjectState const& project)
{
    std::error_code ec;
    return !fs::is_directory(project.root, ec);
}

namespace {

base::Status write_state(fs::path const& file, State const& state)
{
    // A file that is there but cannot be read holds what the user had; it is
    // never replaced by what was built without it.
    if (auto reason = cannot_read(file))
        return base::err("{}; it was left unchanged", *reason);
    auto text = TRY(print(state));
    // A save that records nothing new (a change that left the state as it was) is not
    // written: no fsync for it, and the file's time says when the state last changed.
    if (auto current = base::read_file(file); current.is_ok() && *current == text)
        return base::ok();
    // It names the user's projects: for the user alone.
    TRY_VOID(base::make_private_dirs(file.parent_path()));
    return base::write_file_atomic(file, text);
}

// One writer at a time (`Staging::busy`), so the log's memory needs no lock of its own.
base::Status write_to(fs::path const& file, State const& state)
{
    auto status = write_state(file, state);
    // Logged once per distinct failure, not at every save.
    static std::string last_logged;
    if (status.is_error() && status.error() != last_logged) {
        base::log("state not saved", status.error());
        last_logged = status.error();
    }
    return status;
}

}

void stage(State state)
{
    auto file = path();
    auto& s = staging();
    std::lock_guard lock(s.mutex);
    s.staged.emplace(std::move(file), std::move(state));
}

std::optional<base::Status> write_staged()
{
    auto& s = staging();
    std::unique_lock lock(s.mutex);
    if (s.busy || !s.staged)
        return std::nullopt;
    s.busy = true;
    return write_all(lock);
}

void finish_saves()
{
    auto& s = staging();
    std::unique_lock lock(s.mutex);
    s.idle.wait(lock, [&] { return !s.busy; });
    s.busy = true;
    (void)write_all(lock);
}

base::Status save(State const& state)
{
    auto& s = staging();
    std::unique_lock lock(s.mutex);
    s.idle.wait(lock, [&] { return !s.busy; });
    s.staged.emplace(path(), state);
    s.busy = true;
    return write_all(lock);
}

}
