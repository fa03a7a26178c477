#pragma once
// The model providers that worker quorbs run against (`config.json` in the data
// directory) and their API key files (`keys/<id>.key`). The separate `quorbs`
// tool reads the same files; this program is where the user edits them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace hive::config {

enum class Wire : std::uint8_t {
    Anthropic = 0,
    OpenAiChat = 1,
    OpenAiResponses = 2,
};

// "anthropic", "openai_chat", "openai_responses".
std::string_view wire_name(Wire wire);
std::optional<Wire> wire_from_name(std::string_view name);

struct Provider {
    std::string id; // also the key file's name
    std::string name;
    Wire wire { Wire::Anthropic };
    std::string base_url;
    std::string model;
    std::optional<std::string> small_model;
    bool preset { false };
    std::optional<std::string> effort;
    std::optional<std::uint64_t> max_output;

    // A built-in row: `preset` true, no effort, no output limit.
    static Provider preset_row(std::string id, std::string name, Wire wire, std::string base_url, std::string model,
        std::optional<std::string> small_model = {});

    bool operator==(Provider const&) const = default;
};

struct Config {
    std::string active { "deepseek" };
    std::vector<Provider> providers;
    std::uint32_t max_turns { 80 };
    std::uint64_t parallel { 8 };
    // Top-level keys of older files, folded into the "deepseek" provider on load.
    std::optional<std::string> legacy_model;
    std::optional<std::string> legacy_base_url;

    bool operator==(Config const&) const = default;
};

// The eleven built-in providers, in their listing order.
std::vector<Provider> provider_presets();

// Never fails: a missing or invalid file gives the defaults. Every preset id is
// present and `active` names a provider.
Config load_config();
// Writes `config.json` whole through `config.json.tmp` and a rename. A file
// that would not load is kept as `config.json.corrupt-<unix time>` first.
base::Status save_config(Config const& config);

// The trimmed key; the error names the key file, never the key.
base::Result<std::string> load_api_key(std::string_view id);
// Stores the trimmed key and a line feed in a file readable by the owner only.
base::Status save_api_key(std::string_view id, std::string_view key);

}
