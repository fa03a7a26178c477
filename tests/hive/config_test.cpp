/*
 * Exercises loading and saving of config.json and of the per-provider key files against a real
 * file system. QUORBS_HOME points at a fresh temporary directory for each test, so a test writes a
 * file there, calls load or save, then checks the resulting struct, the bytes on disk or the
 * permission bits. Loading always yields a usable Config, because bad input falls back to the
 * presets, while saving and key access report errors through their result. Several tests save and
 * load in turn on the same directory, so the order of steps inside them matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/json.h"
#include "hive/config.h"
#include "hive/support/hive_env.h"

using hive::config::Config;
using hive::config::Provider;
using hive::config::Wire;
namespace fs = std::filesystem;

namespace {

class ConfigTest : public ::testing::Test {
protected:
    void write_config(std::string_view text) { hive_test::write_file(dir / "config.json", text); }
    std::vector<std::string> ids(Config const& config)
    {
        std::vector<std::string> out;
        for (auto const& p : config.providers)
            out.push_back(p.id);
        return out;
    }
    // Returns only the permission bits: masking with 07777 drops the file type, so a regular file
    // with st_mode 0100600 gives 0600. If stat fails, the expectation is recorded and the zeroed
    // struct yields 0, which matches none of the expected modes.
    unsigned mode_of(fs::path const& path)
    {
        struct stat st { };
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    hive_test::TempDir dir;
    // Must stay declared after dir: members are initialised in declaration order and this one
    // reads dir.path(). Destruction runs the other way, so the directory outlives this object.
    hive_test::ScopedEnv home { "QUORBS_HOME", dir.path().string() };
    // The order counts, since ids() is compared with this list as a whole and other tests index
    // presets by position: 0 is deepseek, 3 zhipu, 6 qwen, 9 openrouter and 10 openai.
    std::vector<std::string> const preset_ids { "deepseek", "moonshot-cn", "moonshot", "zhipu", "zai", "qwen-cn", "qwen",
        "minimax-cn", "minimax", "openrouter", "openai" };
};

}

TEST_F(ConfigTest, DefaultsWhenMissingEmptyOrInvalid)
{
    // One bad value discards the whole file, not just its row or key. The rows cover a missing
    // model, an unknown wire name, a repeated key and a null preset. Among the numbers, 4294967296
    // is 2^32, one more than 32 bits hold, and 1e1 equals 10 but is not written as a plain
    // integer, so parallel stays 8. The last text has a second value after the first.
    for (auto text : { "", "  \n", "{}", R"({"providers":[]})", "[]", R"({"active":null})",
             R"({"providers":[{"id":"x","name":"X","wire":"anthropic","base_url":"u"}]})",
             R"({"providers":[{"id":"x","name":"X","wire":"openai","base_url":"u","model":"m"}]})",
             R"({"providers":[{"id":"x","id":"y","name":"X","wire":"anthropic","base_url":"u","model":"m"}]})",
             R"({"providers":[{"id":"x","name":"X","wire":"anthropic","base_url":"u","model":"m","preset":null}]})",
             R"({"max_turns":4294967296})", R"({"parallel":-1})", R"({"parallel":8.0})", R"({"parallel":1e1})", R"({} {})" }) {
        write_config(text);
        auto config = hive::config::load_config();
        EXPECT_EQ(config.active, "deepseek") << text;
        EXPECT_EQ(ids(config), preset_ids) << text;
        EXPECT_EQ(config.max_turns, 80u) << text;
        EXPECT_EQ(config.parallel, 8u) << text;
        EXPECT_EQ(config.providers, hive::config::provider_presets()) << text;
    }
    fs::remove(dir / "config.json");
    EXPECT_EQ(hive::config::load_config().providers.size(), 11u);
}

TEST_F(ConfigTest, PresetsHaveTheirRows)
{
    auto presets = hive::config::provider_presets();
    ASSERT_EQ(presets.size(), 11u);
    for (auto const& p : presets) {
        EXPECT_TRUE(p.preset);
        EXPECT_TRUE(p.base_url.starts_with("https://")) << p.id;
        EXPECT_FALSE(p.effort);
        EXPECT_FALSE(p.max_output);
    }
    // Compares from the last slash on, so only the final path segment is pinned and the host is
    // left out of the test.
    EXPECT_EQ(presets[0].base_url.substr(presets[0].base_url.rfind('/')), "/anthropic");
    EXPECT_TRUE(presets[3].base_url.ends_with("/api/anthropic"));
    EXPECT_EQ(presets[3].small_model, "glm-5.3-flash");
    EXPECT_TRUE(presets[6].base_url.ends_with("/apps/anthropic"));
    EXPECT_TRUE(presets[9].base_url.ends_with("/api"));
    EXPECT_EQ(presets[9].model, "deepseek/deepseek-v4.1-flash");
    EXPECT_EQ(presets[10].wire, Wire::OpenAiResponses);
    EXPECT_TRUE(presets[10].base_url.ends_with("/v1"));
    EXPECT_EQ(presets[10].small_model, "gpt-5.4-mini");
}

TEST_F(ConfigTest, LegacyKeysFoldIntoTheFirstDeepseekRow)
{
    write_config(R"({"model":"deepseek-old","base_url":"https://legacy.example/anthropic"})");
    auto config = hive::config::load_config();
    EXPECT_EQ(config.providers[0].model, "deepseek-old");
    EXPECT_EQ(config.providers[0].base_url, "https://legacy.example/anthropic");
    // Folding clears the legacy field, and the save below then writes neither old key at the top
    // level; the value lives on only in the provider row.
    EXPECT_FALSE(config.legacy_model);
    ASSERT_TRUE(hive::config::save_config(config).is_ok());
    auto saved = hive_test::read_file(dir / "config.json");
    auto value = base::json::parse(saved);
    ASSERT_TRUE(value.is_ok());
    EXPECT_FALSE(value->contains("model"));
    EXPECT_FALSE(value->contains("base_url"));
    EXPECT_EQ((*value)["providers"][0]["model"], "deepseek-old");

    // Two rows share an id here. Both are kept, but only the first takes the legacy model, and a
    // null base_url counts as absent, so that row keeps "a".
    write_config(R"({"model":"m2","base_url":null,"providers":[
        {"id":"deepseek","name":"Mine","wire":"openai_chat","base_url":"a","model":"first"},
        {"id":"deepseek","name":"Again","wire":"anthropic","base_url":"b","model":"second"}]})");
    config = hive::config::load_config();
    EXPECT_EQ(config.providers[0].model, "m2");
    EXPECT_EQ(config.providers[0].base_url, "a");
    EXPECT_EQ(config.providers[1].model, "second");
}

TEST_F(ConfigTest, UserRowsStayFirstAndActiveIsRepaired)
{
    // Unknown keys such as extra and junk do not invalidate the file, and small_model may be null,
    // unlike preset.
    write_config(R"({"active":"gone","max_turns":10,"parallel":3,"extra":1,"providers":[
        {"id":"openai","name":"My OpenAI","wire":"openai_chat","base_url":"https://proxy","model":"m","junk":[1]},
        {"id":"local","name":"Local","wire":"anthropic","base_url":"http://127.0.0.1:8080","model":"q","preset":false,
         "small_model":null,"effort":"high","max_output":4096}]})");
    auto config = hive::config::load_config();
    // No row is called "gone", so the first row becomes active, here the user's openai.
    EXPECT_EQ(config.active, "openai");
    EXPECT_EQ(config.max_turns, 10u);
    EXPECT_EQ(config.parallel, 3u);
    // Two user rows plus the 11 presets, less the openai preset that the user's row of the same id
    // replaces: 12.
    ASSERT_EQ(config.providers.size(), 12u);
    EXPECT_EQ(config.providers[0].wire, Wire::OpenAiChat);
    EXPECT_EQ(config.providers[1].effort, "high");
    EXPECT_EQ(config.providers[1].max_output, 4096u);
    EXPECT_EQ(config.providers[2].id, "deepseek");
    auto listed = ids(config);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "openai"), 1);

    write_config(R"({"active":"gone"})");
    EXPECT_EQ(hive::config::load_config().active, "deepseek");
}

TEST_F(ConfigTest, SaveWritesTheExactFormatAndRoundTrips)
{
    Config config;
    config.active = "local";
    config.providers = { Provider { "local", "Local \"LLM\"", Wire::OpenAiResponses, "http://x", "m", std::nullopt, false, std::nullopt, 5 } };
    config.max_turns = 7;
    config.parallel = 2;
    ASSERT_TRUE(hive::config::save_config(config).is_ok());
    // The comparison is byte for byte, so key order, two-space indentation and the lack of a final
    // newline are all part of the format. Fields set to nullopt are left out rather than written
    // as null.
    EXPECT_EQ(hive_test::read_file(dir / "config.json"), R"({
  "active": "local",
  "providers": [
    {
      "id": "local",
      "name": "Local \"LLM\"",
      "wire": "openai_responses",
      "base_url": "http://x",
      "model": "m",
      "preset": false,
      "max_output": 5
    }
  ],
  "max_turns": 7,
  "parallel": 2
})");
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));

    auto loaded = hive::config::load_config();
    // "local" matches no preset id, so loading appends all 11 presets to the one saved row.
    // Cutting the list back to one row makes it comparable with what was saved.
    EXPECT_EQ(loaded.providers.size(), 12u);
    loaded.providers.resize(1);
    EXPECT_EQ(loaded, config);

    config.providers.clear();
    ASSERT_TRUE(hive::config::save_config(config).is_ok());
    EXPECT_NE(hive_test::read_file(dir / "config.json").find("\"providers\": [],"), std::string::npos);
}

TEST_F(ConfigTest, SaveCreatesTheDataDirectoryAndReportsFailures)
{
    hive_test::ScopedEnv nested("QUORBS_HOME", (dir / "a/b").string());
    ASSERT_TRUE(hive::config::save_config(hive::config::load_config()).is_ok());
    EXPECT_TRUE(fs::exists(dir / "a/b/config.json"));

    hive_test::write_file(dir / "file", "");
    // A regular file sits where a parent directory is needed, so creating the path fails whatever
    // rights the test runs with.
    hive_test::ScopedEnv blocked("QUORBS_HOME", (dir / "file/sub").string());
    auto status = hive::config::save_config(Config {});
    ASSERT_TRUE(status.is_error());
    EXPECT_NE(status.error().find("file/sub"), std::string::npos) << status.error();
}

TEST_F(ConfigTest, AnUnloadableFileIsKeptBeforeASaveReplacesIt)
{
    write_config("{ \"providers\": [ broken");
    auto config = hive::config::load_config();
    ASSERT_TRUE(hive::config::save_config(config).is_ok());
    std::vector<fs::path> kept;
    // The copy is found by its prefix, as the rest of its name is not fixed by the test.
    for (auto const& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("config.json.corrupt-"))
            kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(hive_test::read_file(kept[0]), "{ \"providers\": [ broken");

    // A valid file is replaced without a copy.
    ASSERT_TRUE(hive::config::save_config(config).is_ok());
    size_t copies = 0;
    // Adds a bool, so each matching name counts as 1. The total stays at the one copy made by the
    // first save.
    for (auto const& entry : fs::directory_iterator(dir.path()))
        copies += entry.path().filename().string().starts_with("config.json.corrupt-");
    EXPECT_EQ(copies, 1u);
}

TEST_F(ConfigTest, ApiKeysAreTrimmedAndOwnerOnly)
{
    // Whitespace on both sides is stripped before writing and a single newline is added, which
    // loading strips again.
    ASSERT_TRUE(hive::config::save_api_key("openai", "  sk-secret-1 \n").is_ok());
    auto path = dir / "keys/openai.key";
    EXPECT_EQ(hive_test::read_file(path), "sk-secret-1\n");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(hive::config::load_api_key("openai").value_or(""), "sk-secret-1");

    // An existing file with a wider mode ends up owner-only.
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(hive::config::save_api_key("openai", "sk-2").is_ok());
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(hive::config::load_api_key("openai").value_or(""), "sk-2");
}

TEST_F(ConfigTest, OwnerOnlyWhateverTheUmask)
{
    // With a mask of 0 the modes checked below can come only from the saving code. The mask
    // belongs to the whole process, so it is restored before the first ASSERT, which would leave
    // the test early on failure.
    auto old = ::umask(0);
    auto saved = hive::config::save_config(Config {});
    auto key = hive::config::save_api_key("openai", "sk-1");
    ::umask(old);
    ASSERT_TRUE(saved.is_ok()) << saved.error();
    ASSERT_TRUE(key.is_ok()) << key.error();
    EXPECT_EQ(mode_of(dir / "config.json"), 0600u);
    EXPECT_EQ(mode_of(dir / "keys"), 0700u);
    EXPECT_EQ(mode_of(dir / "keys/openai.key"), 0600u);
}

TEST_F(ConfigTest, KeyErrorsNameTheFileNeverTheKey)
{
    auto expected_path = (dir / "keys/zai.key").string();
    auto missing = hive::config::load_api_key("zai");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error(), "missing zai key at " + expected_path + " (set it in TarvelCode → Settings → Quorbs)");

    // A file of nothing but whitespace is empty after trimming, and gets a different message from
    // a missing one.
    hive_test::write_file(dir / "keys/zai.key", " \n\t\n");
    auto empty = hive::config::load_api_key("zai");
    ASSERT_TRUE(empty.is_error());
    EXPECT_EQ(empty.error(), "zai key at " + expected_path + " is empty");

    // The byte 0xFF never occurs in valid UTF-8.
    hive_test::write_file(dir / "keys/zai.key", "sk-\xff\n");
    EXPECT_TRUE(hive::config::load_api_key("zai").is_error());
}

TEST_F(ConfigTest, TheLegacyDeepseekKeyIsReadOnlyForDeepseek)
{
    hive_test::write_file(dir / "deepseek.key", "legacy-key\n");
    EXPECT_EQ(hive::config::load_api_key("deepseek").value_or(""), "legacy-key");

    // The legacy file still exists at this point, yet it does not serve another provider.
    auto error = hive::config::load_api_key("moonshot");
    ASSERT_TRUE(error.is_error());

    // An empty key file is reported as empty; the legacy file is not consulted.
    hive_test::write_file(dir / "keys/deepseek.key", "");
    auto empty = hive::config::load_api_key("deepseek");
    ASSERT_TRUE(empty.is_error());
    EXPECT_NE(empty.error().find("keys/deepseek.key is empty"), std::string::npos);
    // While this file exists, even empty, it hides the legacy one, so it has to go before the link
    // case below.
    fs::remove(dir / "keys/deepseek.key");

    // A link in place of the legacy file is not trusted.
    fs::remove(dir / "deepseek.key");
    hive_test::write_file(dir / "elsewhere", "linked-key\n");
    fs::create_symlink(dir / "elsewhere", dir / "deepseek.key");
    // The link's target holds a usable key, but the result is the same message as for no key at
    // all.
    auto linked = hive::config::load_api_key("deepseek");
    ASSERT_TRUE(linked.is_error());
    EXPECT_EQ(linked.error(), "missing deepseek key at " + (dir / "keys/deepseek.key").string()
            + " (set it in TarvelCode → Settings → Quorbs)");
}

TEST_F(ConfigTest, ProviderIdsThatAreNoFileNameAreRefused)
{
    // The last id needs an explicit length of 3, because a plain literal would end at the NUL and
    // become the valid name "a".
    for (std::string_view id : std::initializer_list<std::string_view> { "../evil", "/tmp/evil", "a/b", "..", ".", "", "a\\b",
             std::string_view("a\0b", 3) }) {
        EXPECT_TRUE(hive::config::save_api_key(id, "k").is_error()) << id;
        EXPECT_TRUE(hive::config::load_api_key(id).is_error()) << id;
    }
    // These are the places "../evil" and "/tmp/evil" would lead to if joined to the keys
    // directory. That directory is not created either, so the id is refused before anything is
    // written.
    EXPECT_FALSE(fs::exists(dir / "evil.key"));
    EXPECT_FALSE(fs::exists("/tmp/evil.key"));
    EXPECT_FALSE(fs::exists(dir / "keys"));
}
