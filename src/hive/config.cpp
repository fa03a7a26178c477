/*
 * Keeps the provider configuration and the API keys on disk. Loading starts from the built-in
 * presets, replaces them with the file's content if it parses, then repairs the result: missing
 * presets are added, old top-level keys are folded in, and `active` is made to name a listed
 * provider. Saving turns the Config back into text, sets an unloadable old file aside, and swaps
 * the new one in by a rename. parse_config decides both what load_config accepts and what
 * save_config sets aside. Keys live apart, one file per provider id, and the id is checked before
 * it becomes a path.
 */
#include "hive/config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/fs.h"
#include "base/json.h"
#include "base/utf8.h"
#include "hive/cli/common.h"
#include "hive/paths.h"

namespace hive::config {

namespace {

namespace fs = std::filesystem;
using base::json::Value;

// The vendors' API hosts. The paths after the host are fixed by the tools
// that speak to them; the hosts themselves are ours to keep current.
struct PresetRow {
    char const* id;
    char const* name;
    Wire wire;
    char const* base_url;
    char const* model;
    char const* small_model;
};

constexpr PresetRow PRESETS[] = {
    { "deepseek", "DeepSeek", Wire::Anthropic, "https://api.deepseek.com/anthropic", "deepseek-flash", nullptr },
    { "moonshot-cn", "Kimi (China)", Wire::Anthropic, "https://api.moonshot.cn/anthropic", "kimi-k3", nullptr },
    { "moonshot", "Kimi", Wire::Anthropic, "https://api.moonshot.ai/anthropic", "kimi-k3", nullptr },
    { "zhipu", "Zhipu GLM", Wire::Anthropic, "https://open.bigmodel.cn/api/anthropic", "glm-5.3", "glm-5.3-flash" },
    { "zai", "Z.ai", Wire::Anthropic, "https://api.z.ai/api/anthropic", "glm-5.3", "glm-5.3-flash" },
    { "qwen-cn", "Qwen (China)", Wire::Anthropic, "https://dashscope.aliyuncs.com/apps/anthropic", "qwen3.8-max", "qwen3.8-flash" },
    { "qwen", "Qwen", Wire::Anthropic, "https://dashscope-intl.aliyuncs.com/apps/anthropic", "qwen3.8-max", "qwen3.8-flash" },
    { "minimax-cn", "MiniMax (China)", Wire::Anthropic, "https://api.minimaxi.com/anthropic", "MiniMax-M3", nullptr },
    { "minimax", "MiniMax", Wire::Anthropic, "https://api.minimax.io/anthropic", "MiniMax-M3", nullptr },
    { "openrouter", "OpenRouter", Wire::Anthropic, "https://openrouter.ai/api", "deepseek/deepseek-v4.1-flash", nullptr },
    { "openai", "OpenAI", Wire::OpenAiResponses, "https://api.openai.com/v1", "gpt-5.5", "gpt-5.4-mini" },
};

// Indexed by the value of Wire, so the order must follow the enumerators: OpenAiChat is 1 and
// gives `openai_chat`.
constexpr std::string_view WIRE_NAMES[] = { "anthropic", "openai_chat", "openai_responses" };

// Present keys must hold their type; null only where the format allows it.
template<typename T>
base::Result<std::optional<T>> present(base::json::Fields const& fields, std::string_view name, bool nullable)
{
    auto const* v = fields.find(name);
    if (!v || (nullable && v->is_null()))
        return std::optional<T> {};
    auto converted = TRY(base::json::convert<T>(*v, name));
    return std::optional<T> { std::move(converted) };
}

// The first bad member fails the provider, and through config_from_json the whole file, so
// load_config then falls back to the presets alone.
base::Result<Provider> provider_from_json(Value const& value)
{
    auto f = TRY(base::json::Fields::object(value, "provider"));
    Provider p;
    p.id = TRY(f.required<std::string>("id"));
    p.name = TRY(f.required<std::string>("name"));
    auto wire = TRY(f.required<std::string>("wire"));
    auto parsed = wire_from_name(wire);
    if (!parsed)
        return base::err("provider {}: unknown wire `{}`", p.id, wire);
    p.wire = *parsed;
    p.base_url = TRY(f.required<std::string>("base_url"));
    p.model = TRY(f.required<std::string>("model"));
    p.small_model = TRY(present<std::string>(f, "small_model", true));
    p.preset = TRY(present<bool>(f, "preset", false)).value_or(false);
    p.effort = TRY(present<std::string>(f, "effort", true));
    p.max_output = TRY(present<std::uint64_t>(f, "max_output", true));
    return p;
}

base::Result<Config> config_from_json(Value const& value)
{
    auto f = TRY(base::json::Fields::object(value, "config"));
    Config config;
    config.active = TRY(present<std::string>(f, "active", false)).value_or("deepseek");
    if (auto const* list = f.find("providers")) {
        if (!list->is_array())
            return base::err("config.providers: expected an array");
        for (auto const& item : *list)
            config.providers.push_back(TRY(provider_from_json(item)));
    } else {
        // Only a missing key gives the presets. An empty array stays empty here, and null is an
        // error.
        config.providers = provider_presets();
    }
    config.max_turns = TRY(present<std::uint32_t>(f, "max_turns", false)).value_or(80);
    config.parallel = TRY(present<std::uint64_t>(f, "parallel", false)).value_or(8);
    // Read but never written by config_text: load_config moves them into the `deepseek` provider,
    // and the next save stores them there.
    config.legacy_model = TRY(present<std::string>(f, "model", true));
    config.legacy_base_url = TRY(present<std::string>(f, "base_url", true));
    return config;
}

Value provider_to_json(Provider const& p)
{
    Value out = Value::object();
    out["id"] = p.id;
    out["name"] = p.name;
    out["wire"] = wire_name(p.wire);
    out["base_url"] = p.base_url;
    out["model"] = p.model;
    // Unset optionals are left out instead of written as null; provider_from_json reads both as
    // unset.
    if (p.small_model)
        out["small_model"] = *p.small_model;
    out["preset"] = p.preset;
    if (p.effort)
        out["effort"] = *p.effort;
    if (p.max_output)
        out["max_output"] = *p.max_output;
    return out;
}

std::string config_text(Config const& config)
{
    Value out = Value::object();
    out["active"] = config.active;
    out["providers"] = Value::array();
    for (auto const& p : config.providers)
        out["providers"].push_back(provider_to_json(p));
    out["max_turns"] = config.max_turns;
    out["parallel"] = config.parallel;
    return base::json::pretty(out);
}

base::Result<Config> parse_config(std::string_view text)
{
    auto value = TRY(base::json::parse(text));
    return config_from_json(value);
}

fs::path config_path() { return data_dir() / "config.json"; }

std::string errno_text(int e) { return std::strerror(e); }

// A `config.json` that exists but would not load is kept aside before it is replaced.
base::Status keep_unloadable(fs::path const& path)
{
    std::error_code ec;
    // Only a file known to be missing is skipped. If the check itself fails, the code goes on, and
    // a file that cannot be read counts as unloadable.
    if (!fs::exists(path, ec) && !ec)
        return base::ok();
    if (auto text = base::read_file(path); text.is_ok() && parse_config(*text).is_ok())
        return base::ok();
    TRY(base::keep_corrupt_copy(path));
    return base::ok();
}

base::Status write_and_sync(fs::path const& path, std::string_view text)
{
    // Owner-only whatever the umask: the file names providers and their addresses.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return base::err("cannot write {}: {}", path.string(), errno_text(errno));
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from `done`; a call interrupted
    // before writing anything is repeated.
    while (done < text.size()) {
        auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            int e = errno;
            ::close(fd);
            return base::err("cannot write {}: {}", path.string(), errno_text(e));
        }
        done += static_cast<size_t>(n);
    }
    // The data must be on disk before save_config renames the file, or a crash could leave the
    // final name on incomplete content.
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        return base::err("cannot write {}: {}", path.string(), errno_text(e));
    }
    ::close(fd);
    return base::ok();
}

base::Status check_id(std::string_view id)
{
    if (!is_safe_file_id(id))
        return base::err("`{}` is not a valid provider id", base::utf8_lossy(id));
    return base::ok();
}

// The legacy key is trusted only as a regular file of our own.
bool is_own_regular_file(fs::path const& path)
{
    // lstat judges the path itself, so a symbolic link fails S_ISREG even when it points to a
    // regular file of this user.
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

}

std::string_view wire_name(Wire wire) { return WIRE_NAMES[static_cast<size_t>(wire)]; }

std::optional<Wire> wire_from_name(std::string_view name)
{
    for (size_t i = 0; i < std::size(WIRE_NAMES); ++i) {
        if (WIRE_NAMES[i] == name)
            return static_cast<Wire>(i);
    }
    return std::nullopt;
}

Provider Provider::preset_row(std::string id, std::string name, Wire wire, std::string base_url, std::string model,
    std::optional<std::string> small_model)
{
    // Filled by position, so the values must follow the order of Provider's fields; the last three
    // are `preset`, `effort` and `max_output`.
    return Provider { std::move(id), std::move(name), wire, std::move(base_url), std::move(model), std::move(small_model), true,
        std::nullopt, std::nullopt };
}

std::vector<Provider> provider_presets()
{
    std::vector<Provider> out;
    for (auto const& row : PRESETS) {
        std::optional<std::string> small;
        if (row.small_model)
            small = row.small_model;
        out.push_back(Provider::preset_row(row.id, row.name, row.wire, row.base_url, row.model, std::move(small)));
    }
    return out;
}

Config load_config()
{
    Config config;
    config.providers = provider_presets();
    if (auto text = base::read_file(config_path()); text.is_ok()) {
        if (auto parsed = parse_config(*text); parsed.is_ok())
            config = std::move(parsed).value();
    }

    auto has_id = [&](std::string_view id) {
        return std::any_of(config.providers.begin(), config.providers.end(), [&](auto const& p) { return p.id == id; });
    };
    // The file's rows come first and win over a preset with the same id, so an address saved
    // earlier outlives a change in PRESETS. A preset the file lacks is appended, which also brings
    // back one that was removed by hand.
    for (auto& preset : provider_presets()) {
        if (!has_id(preset.id))
            config.providers.push_back(std::move(preset));
    }
    // Runs after the loop above, which guarantees that a provider with this id exists as long as
    // PRESETS has its row.
    auto deepseek = std::find_if(config.providers.begin(), config.providers.end(), [](auto const& p) { return p.id == "deepseek"; });
    // exchange empties the field as it is read, so the returned Config carries no legacy values.
    // With `{"model": "m1"}` as the whole file, the presets are loaded and the `deepseek` model
    // becomes `m1`.
    if (config.legacy_base_url)
        deepseek->base_url = *std::exchange(config.legacy_base_url, std::nullopt);
    if (config.legacy_model)
        deepseek->model = *std::exchange(config.legacy_model, std::nullopt);
    // The list cannot be empty after the preset loop, so front is valid. It is the file's first
    // provider if the file has any, else the first preset.
    if (!has_id(config.active))
        config.active = config.providers.front().id;
    return config;
}

base::Status save_config(Config const& config)
{
    auto dir = data_dir();
    TRY_VOID(base::make_private_dirs(dir));
    auto text = config_text(config);
    auto path = config_path();
    TRY_VOID(keep_unloadable(path));
    // In the same directory as the target, so the rename stays within one file system and replaces
    // the old file in a single step.
    auto tmp = dir / "config.json.tmp";
    TRY_VOID(write_and_sync(tmp, text));
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        return base::err("cannot replace {}: {}", path.string(), errno_text(errno));
    return base::ok();
}

base::Result<std::string> load_api_key(std::string_view id)
{
    TRY_VOID(check_id(id));
    auto path = key_path(id);
    auto text = cli::detail::read_utf8(path);
    // The old location is tried only for this id and only when the new file gives no text; a new
    // file that is blank ends in the error about an empty key instead.
    if (!text && id == "deepseek") {
        auto legacy = data_dir() / "deepseek.key";
        if (is_own_regular_file(legacy))
            text = cli::detail::read_utf8(legacy);
    }
    if (!text)
        return base::err("missing {} key at {} (set it in TarvelCode → Settings → Quorbs)", id, path.string());
    auto key = base::trim(*text);
    if (key.empty())
        return base::err("{} key at {} is empty", id, path.string());
    return std::string(key);
}

base::Status save_api_key(std::string_view id, std::string_view key)
{
    TRY_VOID(check_id(id));
    auto path = key_path(id);
    TRY_VOID(base::make_private_dirs(path.parent_path()));
    // load_api_key trims the line feed off again. An empty key is stored as the line feed alone,
    // which loading reports as empty.
    auto text = std::string(base::trim(key)) + "\n";
    // A fresh file is made with the owner-only mode and renamed into place, so
    // the key never sits in a file that others can read.
    TRY_VOID(base::write_file_atomic(path, text, 0600));
    // Sets the mode once more on the final path; if that fails, the new key is already in place
    // although an error is returned.
    if (::chmod(path.c_str(), 0600) != 0)
        return base::err("cannot set the mode of {}: {}", path.string(), errno_text(errno));
    return base::ok();
}

}
