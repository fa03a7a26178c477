// Hook wiring over real configuration directories in a temporary home.

#include <functional>

#include <gtest/gtest.h>

#include "base/json.h"
#include "hive/cli/agent_cli.h"
#include "hive/cli/claude.h"
#include "hive/cli/codex.h"
#include "hive/cli/cursor.h"
#include "hive/cli/gemini.h"
#include "hive/cli/opencode.h"
#include "hive/cli/wiring.h"
#include "hive/cli_support.h"
#include "hive/paths.h"

namespace {

using namespace cli_test;
using hive::cli::AgentCli;

fs::path const EXE = "/q/bin/quorbs";

base::json::Value json_of(fs::path const& path)
{
    return base::json::parse(read(path)).value();
}

TEST(CliWiring, MissingClaudeSettingsAreCreatedWithOnlyTheHook)
{
    Home home;
    auto wired = adapter("claude").wire_hooks(EXE);
    ASSERT_TRUE(wired.is_ok()) << wired.error();
    EXPECT_EQ(*wired, home / ".claude/settings.json");
    EXPECT_EQ(read(*wired), R"({
  "hooks": {
    "PreToolUse": [
      {
        "matcher": "*",
        "hooks": [
          {
            "type": "command",
            "command": "/q/bin/quorbs hook --cli claude"
          }
        ]
      }
    ]
  }
}
)");
    EXPECT_FALSE(fs::exists(home / ".claude/settings.json.quorbs-backup"));
    // It runs another quorbs than the one in the data directory.
    EXPECT_FALSE(adapter("claude").hooks_wired());
}

TEST(CliWiring, EntriesOfEachTool)
{
    Home home;
    ASSERT_TRUE(adapter("codex").wire_hooks(EXE).is_ok());
    ASSERT_TRUE(adapter("gemini").wire_hooks(EXE).is_ok());
    ASSERT_TRUE(adapter("cursor").wire_hooks(EXE).is_ok());

    EXPECT_EQ(base::json::compact(json_of(home / ".codex/hooks.json")),
        R"({"hooks":{"PreToolUse":[{"hooks":[{"type":"command","command":"/q/bin/quorbs hook --cli codex","timeout":5}]}]}})");
    EXPECT_EQ(base::json::compact(json_of(home / ".gemini/settings.json")),
        R"({"hooks":{"BeforeTool":[{"matcher":"*","hooks":[{"type":"command","name":"tarvel-quorbs",)"
        R"("command":"/q/bin/quorbs hook --cli gemini 2>/dev/null || :","timeout":5000}]}]}})");
    EXPECT_EQ(base::json::compact(json_of(home / ".cursor/hooks.json")),
        R"({"version":1,"hooks":{"postToolUse":[{"command":"/q/bin/quorbs hook --cli cursor"}],)"
        R"("postToolUseFailure":[{"command":"/q/bin/quorbs hook --cli cursor"}]}})");
    // Wired, but at another quorbs than the data directory's: not current until wired again.
    for (char const* id : { "claude", "codex", "gemini", "cursor" }) {
        EXPECT_FALSE(adapter(id).hooks_wired()) << id;
        ASSERT_TRUE(adapter(id).wire_hooks(hive::data_dir() / "bin" / "quorbs").is_ok());
        EXPECT_TRUE(adapter(id).hooks_wired()) << id;
    }
    // Cursor's hook counts only when both its events run it.
    auto cursor = json_of(home / ".cursor/hooks.json");
    cursor["hooks"].erase("postToolUseFailure");
    write(home / ".cursor/hooks.json", base::json::compact(cursor));
    EXPECT_FALSE(adapter("cursor").hooks_wired());
}

TEST(CliWiring, OtherSettingsKeepTheirValuesAndOrder)
{
    Home home;
    write(home / ".claude/settings.json",
        R"({"z": 1, "a": {"y": [2, 1], "b": null}, "hooks": {"Stop": [], "PreToolUse": [{"matcher": "Bash"}]}, "m": "x"})");
    ASSERT_TRUE(adapter("claude").wire_hooks(EXE).is_ok());
    EXPECT_EQ(base::json::compact(json_of(home / ".claude/settings.json")),
        R"({"z":1,"a":{"y":[2,1],"b":null},"hooks":{"Stop":[],"PreToolUse":[{"matcher":"Bash"},)"
        R"({"matcher":"*","hooks":[{"type":"command","command":"/q/bin/quorbs hook --cli claude"}]}]},"m":"x"})");

    write(home / ".cursor/hooks.json", R"({"hooks": {}, "version": 2})");
    ASSERT_TRUE(adapter("cursor").wire_hooks(EXE).is_ok());
    auto cursor = json_of(home / ".cursor/hooks.json");
    EXPECT_EQ(base::json::compact(cursor),
        R"({"hooks":{"postToolUse":[{"command":"/q/bin/quorbs hook --cli cursor"}],)"
        R"("postToolUseFailure":[{"command":"/q/bin/quorbs hook --cli cursor"}]},"version":2})");
}

TEST(CliWiring, SecondWiringWritesNothingAndKeepsTheFirstBackup)
{
    Home home;
    auto settings = home / ".codex/hooks.json";
    write(settings, "{\"x\": true}");
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(adapter("codex").wire_hooks(EXE).is_ok());
    auto backup = home / ".codex/hooks.json.quorbs-backup";
    EXPECT_EQ(read(backup), "{\"x\": true}");
    EXPECT_EQ(fs::status(backup).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    auto first = read(settings);
    auto stamp = fs::last_write_time(settings);

    auto again = adapter("codex").wire_hooks(EXE);
    ASSERT_TRUE(again.is_ok());
    EXPECT_EQ(*again, settings);
    EXPECT_EQ(read(settings), first);
    EXPECT_EQ(fs::last_write_time(settings), stamp);
    EXPECT_EQ(read(backup), "{\"x\": true}");
}

TEST(CliWiring, BlankFileIsEmptyButBackedUp)
{
    Home home;
    write(home / ".gemini/settings.json", "  \n\t");
    ASSERT_TRUE(adapter("gemini").wire_hooks(EXE).is_ok());
    EXPECT_EQ(read(home / ".gemini/settings.json.quorbs-backup"), "  \n\t");
    EXPECT_TRUE(json_of(home / ".gemini/settings.json").contains("hooks"));
}

TEST(CliWiring, HookOfAnotherExecutableIsPointedAtTheCurrentOne)
{
    Home home;
    std::string old = R"({"hooks":{"PreToolUse":[{"matcher":"*","hooks":[{"type":"command","command":"/old/bin/quorbs hook --cli claude"}]}]}})";
    write(home / ".claude/settings.json", old);
    ASSERT_TRUE(adapter("claude").wire_hooks(EXE).is_ok());
    EXPECT_EQ(base::json::compact(json_of(home / ".claude/settings.json")),
        R"({"hooks":{"PreToolUse":[{"matcher":"*","hooks":[{"type":"command","command":"/q/bin/quorbs hook --cli claude"}]}]}})");
    EXPECT_EQ(read(home / ".claude/settings.json.quorbs-backup"), old);
}

// A hook of an older install beside the current one ran every call twice: the
// file is not connected until wiring leaves one hook of ours per event, running
// the current command, with the user's own hooks (and an entry holding one of
// theirs beside one of ours) kept. For each tool's own file format.
TEST(CliWiring, StaleHooksBesideTheCurrentOneLeaveOne)
{
    // Every command string of ours in the document, in order.
    std::function<void(base::json::Value const&, std::vector<std::string>&)> ours = [&](base::json::Value const& v, std::vector<std::string>& out) {
        if (v.is_string() && v.get<std::string>().find("quorbs hook") != std::string::npos)
            out.push_back(v.get<std::string>());
        if (v.is_structured())
            for (auto const& child : v)
                ours(child, out);
    };
    auto replace = [](std::string text, std::string const& from, std::string const& to) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    struct Case {
        char const* id;
        char const* file;
    } cases[] = { { "claude", ".claude/settings.json" }, { "codex", ".codex/hooks.json" }, { "gemini", ".gemini/settings.json" }, { "cursor", ".cursor/hooks.json" } };
    for (auto const& c : cases) {
        for (bool stale_first : { false, true }) {
            Home home;
            auto current_exe = hive::data_dir() / "bin" / "quorbs";
            ASSERT_TRUE(adapter(c.id).wire_hooks(current_exe).is_ok()) << c.id;
            auto doc = json_of(home / c.file);
            for (auto& [event, array] : doc["hooks"].items()) {
                auto mine = array[0];
                auto stale = base::json::parse(replace(base::json::compact(mine), current_exe.string(), "/old/install/bin/quorbs")).value();
                auto user = base::json::parse(replace(base::json::compact(mine), "quorbs hook", "user-tool")).value();
                // One entry with a hook of the user's and a stale one of ours, where entries hold hooks.
                auto shared = user;
                if (shared.contains("hooks"))
                    shared["hooks"].push_back(stale["hooks"][0]);
                array = stale_first ? base::json::Value::array({ stale, user, mine, shared }) : base::json::Value::array({ mine, user, stale, shared });
            }
            write(home / c.file, base::json::pretty(doc));
            EXPECT_FALSE(adapter(c.id).hooks_wired()) << c.id << " doubled counts as connected";

            ASSERT_TRUE(adapter(c.id).wire_hooks(current_exe).is_ok()) << c.id;
            auto wired = json_of(home / c.file);
            for (auto const& [event, array] : wired["hooks"].items()) {
                std::vector<std::string> found;
                ours(array, found);
                ASSERT_EQ(found.size(), 1u) << c.id << " " << event << " " << base::json::compact(array);
                EXPECT_EQ(found[0].find("/old/"), std::string::npos) << found[0];
                EXPECT_NE(found[0].find(current_exe.string()), std::string::npos) << found[0];
                // The user's hooks stay: theirs alone and theirs beside the stale one.
                std::string text = base::json::compact(array);
                size_t users = 0;
                for (auto at = text.find("user-tool"); at != std::string::npos; at = text.find("user-tool", at + 1))
                    ++users;
                EXPECT_EQ(users, 2u) << c.id << " " << text;
            }
            EXPECT_TRUE(adapter(c.id).hooks_wired()) << c.id;
        }
    }
}

TEST(CliWiring, BadFilesAreReportedAndLeftAlone)
{
    Home home;
    struct Case {
        char const* id;
        char const* file;
        std::string text;
        std::string error;
    };
    Case const cases[] = {
        { "claude", ".claude/settings.json", "{\"quorbs hook\": ", "is not valid JSON" },
        { "claude", ".claude/settings.json", "{\"a\": \"\xff quorbs hook\"}", "is not valid UTF-8" },
        { "codex", ".codex/hooks.json", R"({"hooks": []})", "`hooks` must be an object" },
        { "codex", ".codex/hooks.json", R"({"hooks": {"PreToolUse": {}}})", "`hooks.PreToolUse` must be an array" },
        { "codex", ".codex/hooks.json", "[1]", "Codex hooks.json must be a JSON object" },
        { "gemini", ".gemini/settings.json", R"({"hooks": {"BeforeTool": 3}})", "`hooks.BeforeTool` must be an array" },
        { "gemini", ".gemini/settings.json", "\"text\"", "Gemini settings must be a JSON object" },
        { "claude", ".claude/settings.json", "null", "Claude settings must be a JSON object" },
        { "cursor", ".cursor/hooks.json", R"({"hooks": {"postToolUse": [], "postToolUseFailure": "x"}})",
            "`hooks.postToolUseFailure` must be an array" },
        { "cursor", ".cursor/hooks.json", "7", "Cursor hooks.json must be a JSON object" },
    };
    for (auto const& c : cases) {
        write(home / c.file, c.text);
        fs::remove(home / (std::string(c.file) + ".quorbs-backup"));
        auto result = adapter(c.id).wire_hooks(EXE);
        ASSERT_TRUE(result.is_error()) << c.text;
        EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
        EXPECT_EQ(read(home / c.file), c.text);
        EXPECT_FALSE(fs::exists(home / (std::string(c.file) + ".quorbs-backup"))) << c.text;
    }
    // The JSON error names the file.
    write(home / ".claude/settings.json", "{");
    auto broken = adapter("claude").wire_hooks(EXE);
    ASSERT_TRUE(broken.is_error());
    EXPECT_TRUE(broken.error().starts_with((home / ".claude/settings.json").string() + " is not valid JSON"));
    // A text that only names the hook, or a file that is not UTF-8, is not wired.
    write(home / ".claude/settings.json", "{\"a\": \"quorbs hook\"}");
    EXPECT_FALSE(adapter("claude").hooks_wired());
    write(home / ".claude/settings.json", "\xfe quorbs hook");
    EXPECT_FALSE(adapter("claude").hooks_wired());
}

TEST(CliWiring, UnreadableFileStopsTheWiring)
{
    Home home;
    // A directory where the settings file should be cannot be read as one.
    fs::create_directories(home / ".claude/settings.json/inner");
    auto odd = adapter("claude").wire_hooks(EXE);
    ASSERT_TRUE(odd.is_error());
    EXPECT_NE(odd.error().find("cannot read"), std::string::npos) << odd.error();
    EXPECT_TRUE(fs::is_directory(home / ".claude/settings.json/inner"));
    EXPECT_FALSE(fs::exists(home / ".claude/settings.json.quorbs-backup"));

    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    write(home / ".codex/hooks.json", "{}");
    fs::permissions(home / ".codex/hooks.json", fs::perms::none);
    auto result = adapter("codex").wire_hooks(EXE);
    EXPECT_TRUE(result.is_error());
    fs::permissions(home / ".codex/hooks.json", fs::perms::owner_read);
    EXPECT_EQ(read(home / ".codex/hooks.json"), "{}");
}

TEST(CliWiring, ConfigurationDirectories)
{
    Home home;
    EXPECT_EQ(hive::cli::claude::config_dir(), home / ".claude");
    EXPECT_EQ(hive::cli::codex::config_dir(), home / ".codex");
    EXPECT_EQ(hive::cli::gemini::config_dir(), home / ".gemini");
    EXPECT_EQ(hive::cli::opencode::config_dir(), home / ".config/opencode");
    EXPECT_EQ(hive::cli::cursor::hooks_path(), home / ".cursor/hooks.json");

    // Empty values count as unset, so nothing is ever wired into the current directory.
    home.env.set("CLAUDE_CONFIG_DIR", "").set("CODEX_HOME", "").set("GEMINI_CLI_HOME", "").set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(hive::cli::claude::config_dir(), home / ".claude");
    EXPECT_EQ(hive::cli::codex::config_dir(), home / ".codex");
    EXPECT_EQ(hive::cli::gemini::config_dir(), home / ".gemini");
    EXPECT_EQ(hive::cli::opencode::config_dir(), home / ".config/opencode");

    home.env.set("CLAUDE_CONFIG_DIR", "/c").set("CODEX_HOME", "/x").set("GEMINI_CLI_HOME", "/g").set("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(hive::cli::claude::config_dir(), "/c");
    EXPECT_EQ(hive::cli::codex::config_dir(), "/x");
    EXPECT_EQ(hive::cli::gemini::config_dir(), "/g/.gemini");
    EXPECT_EQ(hive::cli::opencode::config_dir(), "/cfg/opencode");
    EXPECT_EQ(hive::cli::opencode::plugin_path(), "/cfg/opencode/plugins/quorbs-hive.js");
}

TEST(CliWiring, OpenCodePlugin)
{
    Home home;
    home.env.set("QUORBS_HOME", (home / "data").string());
    auto plugin = home / ".config/opencode/plugins/quorbs-hive.js";
    fs::path spaced = "/home/a b/.tarvel-quorbs/bin/quorbs";
    auto wired = adapter("opencode").wire_hooks(spaced);
    ASSERT_TRUE(wired.is_ok()) << wired.error();
    EXPECT_EQ(*wired, plugin);
    std::string text = read(plugin);
    EXPECT_TRUE(text.starts_with("// quorbs hook v2"));
    EXPECT_NE(text.find(R"(const COMMAND = "\"/home/a b/.tarvel-quorbs/bin/\"quorbs hook --cli opencode";)"), std::string::npos);
    EXPECT_EQ(hive::cli::opencode_plugin_command(text), R"("/home/a b/.tarvel-quorbs/bin/"quorbs hook --cli opencode)");
    EXPECT_EQ(text.find("__QUORBS_COMMAND__"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 56);
    EXPECT_TRUE(text.ends_with("};\n"));
    EXPECT_FALSE(fs::exists(home / ".config/opencode/plugins/quorbs-hive.js.quorbs-backup"));
    // It runs another quorbs than the one in the data directory, so it is not connected.
    EXPECT_FALSE(adapter("opencode").hooks_wired());

    // A v2 plugin whose command is stale is rewritten, and then it is connected.
    fs::path const current = home / "data/bin/quorbs";
    ASSERT_TRUE(adapter("opencode").wire_hooks(current).is_ok());
    EXPECT_EQ(hive::cli::opencode_plugin_command(read(plugin)), (home / "data/bin/quorbs").string() + " hook --cli opencode");
    EXPECT_FALSE(fs::exists(hive::cli::backup_path(plugin)));
    EXPECT_TRUE(adapter("opencode").hooks_wired());

    // A current plugin edited elsewhere is left alone.
    std::string edited = read(plugin) + "// kept\n";
    write(plugin, edited);
    ASSERT_TRUE(adapter("opencode").wire_hooks(current).is_ok());
    EXPECT_EQ(read(plugin), edited);

    // Texts that name the hook but run no current command are not connected.
    for (char const* stale : { "// quorbs hook v2 edited by hand", "// quorbs hook v1",
             "// quorbs hook v2\nconst COMMAND = \"/old/quorbs hook --cli opencode\";\n" }) {
        write(plugin, stale);
        EXPECT_FALSE(adapter("opencode").hooks_wired()) << stale;
        ASSERT_TRUE(adapter("opencode").wire_hooks(EXE).is_ok());
        EXPECT_FALSE(fs::exists(hive::cli::backup_path(plugin))) << stale;
        EXPECT_EQ(hive::cli::opencode_plugin_command(read(plugin)), "/q/bin/quorbs hook --cli opencode") << stale;
    }

    // A stranger's file is kept first.
    write(plugin, "export const Mine = 1;");
    ASSERT_TRUE(adapter("opencode").wire_hooks(EXE).is_ok());
    EXPECT_EQ(read(hive::cli::backup_path(plugin)), "export const Mine = 1;");
    EXPECT_TRUE(read(plugin).starts_with("// quorbs hook v2"));
}

TEST(CliWiring, WritesReplaceTheFileWholeAndKeepLinksAndModes)
{
    Home home;
    // A settings file kept elsewhere and linked in stays linked; its mode stays.
    auto real = home / "dotfiles/settings.json";
    write(real, "{\"keep\": 1}");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(home / ".claude");
    fs::create_symlink(real, home / ".claude/settings.json");
    ASSERT_TRUE(adapter("claude").wire_hooks(EXE).is_ok());
    EXPECT_TRUE(fs::is_symlink(home / ".claude/settings.json"));
    auto text = read(real);
    EXPECT_TRUE(text.starts_with("{\n  \"keep\": 1,"));
    EXPECT_TRUE(text.ends_with("}\n"));
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read(home / ".claude/settings.json.quorbs-backup"), "{\"keep\": 1}");
    // No temporary file is left beside it.
    size_t entries = 0;
    for ([[maybe_unused]] auto const& entry : fs::directory_iterator(home / "dotfiles"))
        ++entries;
    EXPECT_EQ(entries, 1u);

    auto plugin = home / ".config/opencode/plugins/quorbs-hive.js";
    write(home / "dotfiles/plugin.js", "// quorbs hook v1");
    fs::create_directories(plugin.parent_path());
    fs::create_symlink(home / "dotfiles/plugin.js", plugin);
    ASSERT_TRUE(adapter("opencode").wire_hooks(EXE).is_ok());
    EXPECT_TRUE(fs::is_symlink(plugin));
    EXPECT_TRUE(read(home / "dotfiles/plugin.js").starts_with("// quorbs hook v2"));
}

TEST(CliWiring, PluginQuotesTheCommandAsJson)
{
    std::string text = hive::cli::opencode_plugin_text("a\"b\\c\td\x01");
    EXPECT_NE(text.find(R"(const COMMAND = "a\"b\\c\td\u0001";)"), std::string::npos);
}

}
