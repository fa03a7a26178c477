/*
 * Checks how settings are read from two JSON files, how single values are written back, and how
 * the result reaches the running program. load lays the program's own file over Zed's and over
 * built-in defaults, after comments and trailing commas have been stripped. write_setting_file
 * changes one key path in the own file, keeps the text around it, and publishes the new record
 * that global returns. write_setting adds to this the owner's error text and the theme. The
 * published record, the interface language and the theme outlive a single test, so tests that
 * depend on them set them first.
 */
#include <gtest/gtest.h>

#include "app/shell/settings.h"
#include "app/kit/theme.h"
#include "gui/test_app.h"
#include "state_env.h"
#include "texts/i18n.h"

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// A temporary home with helpers for the two files that settings are read from. Neither file exists
// until its helper is called, which is how a test stands for a user who lacks one.
struct Files : test_env::TempHome {
    // The text is written as given, valid JSON or not, so that damaged files can be set up too.
    void own(std::string const& text) { write(data() / "settings.json", text); }
    void zed(std::string const& text) { write(home() / ".config" / "zed" / "settings.json", text); }
};

}

TEST(Settings, DefaultsWithoutFiles)
{
    Files files;
    auto s = settings::load();
    EXPECT_EQ(s, settings::Settings {});
    // The literal values are checked as well as equality with a default Settings, because that
    // comparison alone would still pass if a default were changed by mistake.
    EXPECT_EQ(s.ui_font.family, "Maple Mono CN");
    EXPECT_EQ(s.ui_font.size, 17);
    EXPECT_EQ(s.ui_font.weight, 600);
    EXPECT_EQ(s.ui_font.features, (settings::FontFeatures { { "calt", 0 } }));
    EXPECT_EQ(s.terminal_font, (settings::Font { "Maple Mono CN", {}, 14, 400 }));
    EXPECT_EQ(s.line_height, 1.618f);
    EXPECT_EQ(s.max_scroll_history_lines, 10000u);
    EXPECT_EQ(s.scroll_multiplier, 1.0f);
    EXPECT_FALSE(s.copy_on_select);
    EXPECT_TRUE(s.shell.is_system());
    EXPECT_EQ(s.theme_mode, settings::ThemeMode::System);
}

// Numbers out of range are treated in two ways. A scrollback above 100000 lines is lowered to that
// limit, while -1 and 5.0 are not valid counts and give the default 10000; zero is valid and
// stays. A scroll multiplier of zero or less gives 1, yet a custom line height of 0 is kept. A
// bare number as line height is not understood, only a name or an object with "custom".
TEST(Settings, Layering)
{
    // A null own or zed means that the file is not written at all, which differs from a file with
    // unusable content. check receives the record that load returned.
    struct Case {
        char const* own;
        char const* zed;
        std::function<void(settings::Settings const&)> check;
    };
    // A key that is absent or null in the own file is looked up in Zed's. A value of the wrong
    // type ends the search instead: "15" as a string gives the default 17 and not Zed's 13, and
    // copy_on_select: 1 gives false although Zed's file says true. An empty string is a valid font
    // family and is kept.
    Case const cases[] = {
        { R"({"ui_font_size": 15})", R"({"ui_font_size": 13})", [](auto const& s) { EXPECT_EQ(s.ui_font.size, 15); } },
        { R"({"ui_font_size": null})", R"({"ui_font_size": 13})", [](auto const& s) { EXPECT_EQ(s.ui_font.size, 13); } },
        // A wrongly typed value takes the default; Zed's file is not asked.
        { R"({"ui_font_size": "15"})", R"({"ui_font_size": 13})", [](auto const& s) { EXPECT_EQ(s.ui_font.size, 17); } },
        { nullptr, R"({"buffer_font_size": 12, "buffer_font_family": "Iosevka"})", [](auto const& s) {
             // Zed's buffer font serves the terminal when no terminal font is set. The same
             // fallback applies inside the own file, where a font_family of 3 under "terminal"
             // gives way to buffer_font_family.
             EXPECT_EQ(s.terminal_font.size, 12);
             EXPECT_EQ(s.terminal_font.family, "Iosevka");
         } },
        { R"({"terminal": "x"})", R"({"terminal": {"font_size": 11, "font_weight": 300}})", [](auto const& s) {
             // The own "terminal" is a string and not an object, so it holds no keys to look at
             // and Zed's values show through.
             EXPECT_EQ(s.terminal_font.size, 11);
             EXPECT_EQ(s.terminal_font.weight, 300);
         } },
        { R"({"terminal": {"font_family": 3}, "buffer_font_family": "Fira"})", nullptr,
            [](auto const& s) { EXPECT_EQ(s.terminal_font.family, "Fira"); } },
        { R"({"ui_font_family": ""})", nullptr, [](auto const& s) { EXPECT_EQ(s.ui_font.family, ""); } },
        { R"({"ui_font_family": []})", R"({"ui_font_family": "Zed"})", [](auto const& s) { EXPECT_EQ(s.ui_font.family, "Maple Mono CN"); } },
        { R"({"ui_font_features": "x"})", nullptr, [](auto const& s) { EXPECT_TRUE(s.ui_font.features.empty()); } },
        { R"({"ui_font_features": {"ss01": true, "liga": false, "cv01": 4294967298, "bad": -1, "f": 1.5, "s": "1", "zero": 0}})", nullptr,
            [](auto const& s) {
                // Booleans become 1 and 0. 4294967298 is 2^32 + 2, and its low 32 bits leave 2.
                // The negative number, the fraction and the string are dropped one by one without
                // spoiling the other entries.
                EXPECT_EQ(s.ui_font.features, (settings::FontFeatures { { "ss01", 1 }, { "liga", 0 }, { "cv01", 2 }, { "zero", 0 } }));
            } },
        { nullptr, R"({"buffer_font_features": {"calt": 1}})", [](auto const& s) {
             EXPECT_EQ(s.terminal_font.features, (settings::FontFeatures { { "calt", 1 } }));
         } },
        { R"({"terminal": {"line_height": 1.4}})", nullptr, [](auto const& s) { EXPECT_EQ(s.line_height, 1.618f); } },
        { R"({"terminal": {"line_height": {"custom": 1.4}}})", nullptr, [](auto const& s) { EXPECT_EQ(s.line_height, 1.4f); } },
        { R"({"terminal": {"line_height": {"custom": 0}}})", nullptr, [](auto const& s) { EXPECT_EQ(s.line_height, 0.0f); } },
        { R"({"terminal": {"line_height": "standard"}})", nullptr, [](auto const& s) { EXPECT_EQ(s.line_height, 1.3f); } },
        { R"({"terminal": {"line_height": "comfortable"}})", nullptr, [](auto const& s) { EXPECT_EQ(s.line_height, 1.618f); } },
        { R"({"terminal": {"max_scroll_history_lines": 250000}})", nullptr, [](auto const& s) { EXPECT_EQ(s.max_scroll_history_lines, 100000u); } },
        { R"({"terminal": {"max_scroll_history_lines": -1}})", nullptr, [](auto const& s) { EXPECT_EQ(s.max_scroll_history_lines, 10000u); } },
        { R"({"terminal": {"max_scroll_history_lines": 0}})", nullptr, [](auto const& s) { EXPECT_EQ(s.max_scroll_history_lines, 0u); } },
        { R"({"terminal": {"max_scroll_history_lines": 5.0}})", nullptr, [](auto const& s) { EXPECT_EQ(s.max_scroll_history_lines, 10000u); } },
        { R"({"terminal": {"scroll_multiplier": 0}})", nullptr, [](auto const& s) { EXPECT_EQ(s.scroll_multiplier, 1.0f); } },
        { R"({"terminal": {"scroll_multiplier": -2}})", nullptr, [](auto const& s) { EXPECT_EQ(s.scroll_multiplier, 1.0f); } },
        { R"({"terminal": {"scroll_multiplier": 2.5}})", nullptr, [](auto const& s) { EXPECT_EQ(s.scroll_multiplier, 2.5f); } },
        { R"({"terminal": {"copy_on_select": 1}})", R"({"terminal": {"copy_on_select": true}})", [](auto const& s) { EXPECT_FALSE(s.copy_on_select); } },
        { nullptr, R"({"terminal": {"copy_on_select": true}})", [](auto const& s) { EXPECT_TRUE(s.copy_on_select); } },
        // Theme and shell come from the own file only.
        { nullptr, R"({"theme": {"mode": "dark"}, "terminal": {"shell": {"program": "fish"}}})", [](auto const& s) {
             // Zed's dark mode and fish must both be ignored here. In the own file a shell program
             // is trimmed, and a blank one counts as the system shell. A "program" of the wrong
             // type also means the system shell, even with a usable "with_arguments" beside it.
             EXPECT_EQ(s.theme_mode, settings::ThemeMode::System);
             EXPECT_TRUE(s.shell.is_system());
         } },
        { R"({"theme": {"mode": "light"}})", nullptr, [](auto const& s) { EXPECT_EQ(s.theme_mode, settings::ThemeMode::Light); } },
        { R"({"theme": {"mode": "dark"}})", nullptr, [](auto const& s) { EXPECT_EQ(s.theme_mode, settings::ThemeMode::Dark); } },
        { R"({"theme": "dark"})", nullptr, [](auto const& s) { EXPECT_EQ(s.theme_mode, settings::ThemeMode::System); } },
        { R"({"terminal": {"shell": {"with_arguments": {"program": "  /bin/zsh ", "args": ["-l"]}}}})", nullptr,
            [](auto const& s) { EXPECT_EQ(s.shell.program, "/bin/zsh"); } },
        { R"({"terminal": {"shell": {"program": "   "}}})", nullptr, [](auto const& s) { EXPECT_TRUE(s.shell.is_system()); } },
        { R"({"terminal": {"shell": {"program": 5, "with_arguments": {"program": "sh"}}}})", nullptr,
            [](auto const& s) { EXPECT_TRUE(s.shell.is_system()); } },
        { R"({"terminal": {"shell": "system"}})", nullptr, [](auto const& s) { EXPECT_TRUE(s.shell.is_system()); } },
        // A layer that is not an object takes no part.
        { "[1]", R"({"ui_font_size": 13})", [](auto const& s) { EXPECT_EQ(s.ui_font.size, 13); } },
        { "{ broken", R"({"ui_font_weight": 500})", [](auto const& s) { EXPECT_EQ(s.ui_font.weight, 500); } },
    };
    for (auto const& c : cases) {
        // Each case gets a new home, so a file written for one case cannot act as a layer in the
        // next.
        Files files;
        if (c.own)
            files.own(c.own);
        if (c.zed)
            files.zed(c.zed);
        // Many checks compare the same few fields, so a failure is labelled with both layers to
        // show which case it came from.
        SCOPED_TRACE(std::string(c.own ? c.own : "-") + " over " + (c.zed ? c.zed : "-"));
        c.check(settings::load());
    }
}

TEST(Settings, CommentsAndTrailingCommas)
{
    struct Case {
        char const* text;
        char const* stripped;
    };
    // A line comment ends before its newline, which stays, and a block comment left open runs to
    // the end of the text. A comma goes only if a closing bracket follows, with any white space
    // between them kept, the wide space U+3000 included; a comma at the very end of the text has
    // no bracket after it and stays. Slashes and commas inside strings are untouched.
    Case const cases[] = {
        { "{\"a\": 1, // note\n\"b\": 2,\n}", "{\"a\": 1, \n\"b\": 2\n}" },
        { "{/* x */\"a\": [1, 2, ], /* open", "{\"a\": [1, 2 ], " },
        { R"({"url": "http://x/*y*/", "c": "a,}"})", R"({"url": "http://x/*y*/", "c": "a,}"})" },
        { R"({"q": "say \"hi\" // not a comment",})", R"({"q": "say \"hi\" // not a comment"})" },
        // A string ending in an escaped backslash closes at its quote.
        { R"({"path": "C:\\", "b": [1,],})", R"({"path": "C:\\", "b": [1]})" },
        { R"({"p": "\\", "s": ",]"})", R"({"p": "\\", "s": ",]"})" },
        { "[1,\u3000]", "[1\u3000]" },
        { "{\"a\": 1,", "{\"a\": 1," },
        { "a / b", "a / b" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(settings::strip_json_comments(c.text), c.stripped) << c.text;
}

TEST(Settings, ReadJsonFile)
{
    Files files;
    auto file = files.root() / "s.json";
    files.write(file, "{\n  // zed style\n  \"z\": 1,\n  \"a\": {\"k\": \"v\",},\n}\n");
    auto v = settings::read_json_file(file);
    ASSERT_TRUE(v);
    // z still comes before a, so the parsed object keeps the order of the file. The writer's tests
    // below rely on this when they compare compact text.
    EXPECT_EQ(base::json::compact(*v), R"({"z":1,"a":{"k":"v"}})");
    files.write(file, "\"text\"");
    // A file must hold an object at its top level. Valid JSON of another kind gives no value, just
    // like bytes that are not UTF-8 and a file that does not exist.
    EXPECT_FALSE(settings::read_json_file(file));
    files.write(file, "{\"a\": \"\xff\"}");
    EXPECT_FALSE(settings::read_json_file(file));
    EXPECT_FALSE(settings::read_json_file(files.root() / "missing.json"));
}

TEST(SettingsWriter, KeyPathsKeepOrder)
{
    Files files;
    // "terminal" holds a string here, though the path to be written needs an object at that place.
    files.own("{\n  // mine\n  \"a\": 1,\n  \"terminal\": \"x\",\n  \"b\": 2\n}");
    std::vector<std::string> path { "terminal", "font_family" };
    ASSERT_TRUE(settings::write_setting_file(path, Value("Iosevka")).is_ok());
    // The string gives way to a new object in the same position, between a and b, and the comment
    // above stays.
    EXPECT_EQ(files.read(files.data() / "settings.json"), "{\n  // mine\n  \"a\": 1,\n  \"terminal\": {\n    \"font_family\": \"Iosevka\"\n  },\n  \"b\": 2\n}");
    // The write has also published the new record, so global shows the value without another load.
    EXPECT_EQ(settings::global().terminal_font.family, "Iosevka");

    std::vector<std::string> size { "terminal", "font_size" };
    ASSERT_TRUE(settings::write_setting_file(size, Value(13)).is_ok());
    std::vector<std::string> a { "a" };
    ASSERT_TRUE(settings::write_setting_file(a, Value(false)).is_ok());
    std::vector<std::string> c { "c", "d" };
    // Neither c nor d exists yet; the missing parent is created and goes after the last member.
    ASSERT_TRUE(settings::write_setting_file(c, Value::array({ 1 })).is_ok());
    EXPECT_EQ(base::json::compact(*settings::read_json_file(files.data() / "settings.json")),
        R"({"a":false,"terminal":{"font_family":"Iosevka","font_size":13},"b":2,"c":{"d":[1]}})");
    EXPECT_EQ(settings::global().terminal_font.size, 13);
}

// The whole file is compared byte for byte, so a writer that parsed the file and printed it anew
// would fail by losing the comments, the spacing or the trailing commas.
TEST(SettingsWriter, TheUsersCommentsAndLayoutStay)
{
    struct Case {
        std::vector<std::string> path;
        // An unset value removes the key.
        std::optional<Value> value;
        char const* after;
    };
    char const* const before = "{\n  // theme first\n  \"theme\": {\"mode\": \"dark\",},\n  /* size */ \"ui_font_size\": 15, // px\n  \"tail\": [1, 2,],\n}\n";
    // A replacement touches just the value's own bytes. A new member goes on a line after the last
    // one and uses the trailing comma already there as its separator, without adding another.
    // Removing "tail" takes its whole line along. In the one-line "theme" object the new member
    // still gets its own line, and the closing brace follows it directly.
    Case const cases[] = {
        { { "ui_font_size" }, Value(16),
            "{\n  // theme first\n  \"theme\": {\"mode\": \"dark\",},\n  /* size */ \"ui_font_size\": 16, // px\n  \"tail\": [1, 2,],\n}\n" },
        { { "theme", "mode" }, Value("light"),
            "{\n  // theme first\n  \"theme\": {\"mode\": \"light\",},\n  /* size */ \"ui_font_size\": 15, // px\n  \"tail\": [1, 2,],\n}\n" },
        { { "new" }, Value(true),
            "{\n  // theme first\n  \"theme\": {\"mode\": \"dark\",},\n  /* size */ \"ui_font_size\": 15, // px\n  \"tail\": [1, 2,],\n  \"new\": true\n}\n" },
        { { "tail" }, std::nullopt,
            "{\n  // theme first\n  \"theme\": {\"mode\": \"dark\",},\n  /* size */ \"ui_font_size\": 15, // px\n}\n" },
        { { "theme", "font" }, Value("Iosevka"),
            "{\n  // theme first\n  \"theme\": {\"mode\": \"dark\",\n  \"font\": \"Iosevka\"},\n  /* size */ \"ui_font_size\": 15, // px\n  \"tail\": [1, 2,],\n}\n" },
    };
    for (auto const& c : cases) {
        Files files;
        files.own(before);
        ASSERT_TRUE(settings::write_setting_file(c.path, c.value).is_ok()) << c.path.back();
        EXPECT_EQ(files.read(files.data() / "settings.json"), c.after) << c.path.back();
    }
    // A last member with a comment after it on its line: the new one goes below.
    Files files;
    files.own("{\n  \"a\": 1 // one\n}");
    ASSERT_TRUE(settings::write_setting_file({ "b" }, Value(2)).is_ok());
    // The separating comma goes straight after the 1 and before the comment; placed after the
    // comment, it would be part of it and the file would no longer parse.
    EXPECT_EQ(files.read(files.data() / "settings.json"), "{\n  \"a\": 1, // one\n  \"b\": 2\n}");
}

TEST(SettingsWriter, RemovalMovesTheLastMemberIntoThePlace)
{
    struct Case {
        char const* before;
        char const* key;
        char const* after;
    };
    // Removing a from a, b, c gives c, b: the last member fills the gap and the others keep their
    // places. Removing the last member moves nothing, and a key that is not there counts as
    // success and changes nothing.
    Case const cases[] = {
        { R"({"a":1,"b":2,"c":3})", "a", R"({"c":3,"b":2})" },
        { R"({"a":1,"b":2,"c":3,"d":4})", "b", R"({"a":1,"d":4,"c":3})" },
        { R"({"a":1,"b":2,"c":3})", "c", R"({"a":1,"b":2})" },
        { R"({"a":1})", "missing", R"({"a":1})" },
    };
    for (auto const& c : cases) {
        Files files;
        files.own(c.before);
        std::vector<std::string> path { c.key };
        ASSERT_TRUE(settings::write_setting_file(path, std::nullopt).is_ok());
        EXPECT_EQ(base::json::compact(*settings::read_json_file(files.data() / "settings.json")), c.after) << c.key;
    }
}

TEST(SettingsWriter, StartsEmptyWithoutAFileAndCreatesTheDirectory)
{
    Files files;
    // Neither "new" nor "dir" exists, so the write has to create two levels of directories before
    // the file.
    files.env().set("QUORBS_HOME", (files.root() / "new" / "dir").string());
    std::vector<std::string> path { "theme", "mode" };
    ASSERT_TRUE(settings::write_setting_file(path, Value("light")).is_ok());
    // A file made from nothing is indented by two spaces a level and ends without a newline.
    EXPECT_EQ(files.read(files.root() / "new" / "dir" / "settings.json"), "{\n  \"theme\": {\n    \"mode\": \"light\"\n  }\n}");
    EXPECT_EQ(settings::global().theme_mode, settings::ThemeMode::Light);
}

// An empty file (as a crash or `touch` leaves it) holds no settings, so it takes changes.
TEST(SettingsWriter, AnEmptyFileIsAnEmptyRecord)
{
    for (char const* empty : { "", " \n\t\n" }) {
        // The two inputs are nothing but white space or nothing at all, so they are printed with
        // escapes to be readable in a failure message.
        SCOPED_TRACE(testing::PrintToString(empty));
        Files files;
        files.own(empty);
        std::vector<std::string> path { "theme", "mode" };
        ASSERT_TRUE(settings::write_setting_file(path, Value("light")).is_ok());
        EXPECT_EQ(base::json::compact(*settings::read_json_file(files.data() / "settings.json")), R"({"theme":{"mode":"light"}})");
        EXPECT_EQ(settings::global().theme_mode, settings::ThemeMode::Light);
    }
}

TEST(SettingsWriter, DamagedFileIsNotOverwritten)
{
    Files files;
    // This file has content that does not parse, unlike an empty one. Starting again from an empty
    // record would lose what the user wrote, so the write must fail.
    files.own("{\"ui_font_size\": 15, oops");
    std::vector<std::string> path { "ui_font_size" };
    auto r = settings::write_setting_file(path, Value(16));
    ASSERT_TRUE(r.is_error());
    // The message has to tell the user that the file was left alone, and the next check compares
    // its bytes to prove it.
    EXPECT_NE(r.error().find("left unchanged"), std::string::npos);
    EXPECT_EQ(files.read(files.data() / "settings.json"), "{\"ui_font_size\": 15, oops");
}

TEST(SettingsWriter, WriteFailureKeepsThePublishedRecord)
{
    Files files;
    files.own(R"({"ui_font_size": 15})");
    // Puts 15 into the published record first, so the last check can tell a kept record from one
    // that was replaced by 20.
    settings::publish(settings::load());
    // A data directory below a regular file cannot be created, not even by root.
    files.write(files.root() / "plain", "x");
    files.env().set("QUORBS_HOME", (files.root() / "plain" / "data").string());
    std::vector<std::string> path { "ui_font_size" };
    auto r = settings::write_setting_file(path, Value(20));
    ASSERT_TRUE(r.is_error());
    EXPECT_NE(r.error().find("cannot create"), std::string::npos) << r.error();
    // Publishing has to come after a successful write; otherwise the program would run with a
    // value that is not on disk and would be gone at the next start.
    EXPECT_EQ(settings::global().ui_font.size, 15);
}

TEST(SettingsWriter, SaveErrorText)
{
    i18n::ui_language = 0;
    EXPECT_EQ(settings::save_error_text("cannot write x: No space left on device"), "Could not save settings.json: cannot write x: No space left on device");
    // The language is a global index that the text is looked up by at each call; the cause passed
    // in is not translated, only the sentence around it.
    i18n::ui_language = 1;
    EXPECT_EQ(settings::save_error_text("e"), "无法保存 settings.json：e");
    i18n::ui_language = 2;
    EXPECT_EQ(settings::save_error_text("e"), "settings.jsonを保存できません：e");
    // Later tests compare English messages, so the shared language is put back.
    i18n::ui_language = 0;
}

TEST(Settings, GlobalKeepsOldRecordsAlive)
{
    Files files;
    auto const& first = settings::global();
    // The size is read from the current record instead of being assumed, since an earlier test may
    // have published another one. Adding 1 then gives a value that is sure to differ.
    auto size = first.ui_font.size;
    settings::Settings next;
    next.ui_font.size = size + 1;
    settings::publish(next);
    EXPECT_EQ(settings::global().ui_font.size, size + 1);
    // first is a reference taken before the publish. Code that holds such a reference must still
    // read the old values, so publish may neither overwrite nor free the earlier record.
    EXPECT_EQ(first.ui_font.size, size);
}

TEST(SettingsWriter, OwnerSeesTheErrorAndTheAppearanceFollows)
{
    Files files;
    // This variable can force an appearance, so it is unset to let the written theme mode decide.
    files.env().set("QUORBS_APPEARANCE", std::nullopt);
    gui::TestApp app;
    // Starts with an old message to show that a successful write clears it.
    std::optional<std::string> save_error = "an older error";
    // The window's appearance is the opposite of the mode written, here and in the next call, so
    // the result can only come from the setting and not from the desktop.
    settings::write_setting(save_error, { "theme", "mode" }, Value("light"), gui::WindowAppearance::Dark, app);
    EXPECT_FALSE(save_error.has_value());
    EXPECT_FALSE(theme::is_dark());
    settings::write_setting(save_error, { "theme", "mode" }, Value("dark"), gui::WindowAppearance::Light, app);
    EXPECT_TRUE(theme::is_dark());

    i18n::ui_language = 0;
    files.write(files.root() / "plain", "x");
    files.env().set("QUORBS_HOME", (files.root() / "plain" / "data").string());
    settings::write_setting(save_error, { "ui_font_size" }, Value(20), gui::WindowAppearance::Dark, app);
    ASSERT_TRUE(save_error.has_value());
    // Only the start is compared, because the rest of the message depends on the temporary path.
    EXPECT_TRUE(save_error->starts_with("Could not save settings.json: cannot create ")) << *save_error;

    // An empty key path changes nothing but clears the error.
    settings::write_setting(save_error, {}, Value(1), gui::WindowAppearance::Dark, app);
    EXPECT_FALSE(save_error.has_value());
    // The dark mode it published must not reach the tests after it.
    settings::publish(settings::Settings {});
    theme::set_appearance(gui::WindowAppearance::Light, settings::ThemeMode::System);
}
