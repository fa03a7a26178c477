// The preferences window driven through its element tree in a headless window,
// against a temporary home and data directory: what each control writes to
// settings.json, state.json, config.json, the key files and an agent tool's
// configuration, and how the frame navigates, edits and closes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

#include "app/preferences/pages.h"
#include "app/preferences/preferences.h"
#include "app/preferences/prefs.h"
#include "app/shell/settings.h"
#include "app/shell/state.h"
#include "app/hub/hub.h"
#include "app/kit/toast.h"
#include "app/workspace/workspace.h"
#include "base/fs.h"
#include "base/json.h"
#include "gui/div.h"
#include "gui/test_app.h"
#include "hive/config.h"
#include "sound/engine.h"
#include "state_env.h"
#include "texts/i18n.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using preferences::Preferences;
using preferences::PreferencesEvent;

namespace {

// The root view around the preferences. It counts Closed events in closed and events of other
// kinds in widths, and holds the subscription so that it lives as long as the host.
struct HandlersHost {
    gui::Entity<Preferences> prefs;
    int closed { 0 };
    int widths { 0 };
    gui::Subscription events;

    gui::AnyElement render(gui::Window&, gui::Context<HandlersHost>&) { return gui::div().relative().size_full().child(gui::AnyElement(prefs)); }
};

// Members are destroyed in reverse order, so the window goes before the app and both before the
// temporary home. The helpers run the app until idle after acting, so a check that follows sees
// the finished result.
class PrefsRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A value set on the machine would lead the Claude Code configuration out of the temporary
        // home.
        home.env().set("CLAUDE_CONFIG_DIR", std::nullopt);
        home.env().set("LANGUAGE", "en");
        // Points at a folder under the temporary root, so programs installed on the machine are
        // not found there.
        home.env().set("PATH", (home.root() / "bin").string());
        i18n::set_language("en");
        // Settings are published process-wide; this replaces what an earlier test left. A test
        // that writes its own settings file afterwards has to publish again.
        settings::publish(settings::load());
    }
    // The language is process-wide too, and some tests switch it.
    void TearDown() override { i18n::set_language("en"); }

    // Files a test wants the window to start from must be written before this call. It returns
    // with the opening fade finished and the keyboard focus in the preferences.
    void open(std::optional<gui::Entity<hub::Hub>> hub = std::nullopt)
    {
        window.emplace(app.open_window<HandlersHost>({ 1400, 3200 }, [hub](gui::Window& w, gui::Context<HandlersHost>& cx) {
            auto prefs = Preferences::create(0.36f, hub, cx.app());
            HandlersHost host { prefs };
            host.events = cx.subscribe(prefs, [](HandlersHost& h, gui::Entity<Preferences> const&, PreferencesEvent const& e, gui::Context<HandlersHost>&) {
                (e.kind == PreferencesEvent::Kind::Closed ? h.closed : h.widths) += 1;
            });
            w.focus(prefs.read(cx).focus_handle());
            return host;
        }));
        // Longer than the fade, so the tests start from a window at rest.
        app.advance_clock(200ms);
        app.run_until_idle();
    }
    HandlersHost const& host() { return window->root<HandlersHost>().read(app); }
    Preferences const& view() { return host().prefs.read(app); }
    // Calls into the view directly, for steps that no click or key stands for.
    template<typename F>
    void update(F&& fn)
    {
        host().prefs.update(app, [&](Preferences& p, gui::Context<Preferences>& cx) { fn(p, cx); });
        app.run_until_idle();
    }
    void click(gui::ElementId const& id)
    {
        // A fatal failure here leaves just this helper; the test calling it runs on.
        ASSERT_TRUE(window->simulate_click(id)) << id.to_string();
        app.run_until_idle();
    }
    // Pages are numbered from 0 in the order of the navigation.
    void page(std::uint8_t p) { click(gui::ElementId("pref-nav", p)); }
    void keys(std::string_view k)
    {
        window->simulate_keystrokes(k);
        app.run_until_idle();
    }
    // Needs a field already opened by a click; enter commits it.
    void type_and_enter(std::string_view text)
    {
        window->simulate_text(text);
        keys("enter");
    }

    // Read from disk anew on each call, so the checks see what was really written. The file must
    // exist and parse, since the result is used unchecked.
    base::json::Value settings_file() { return *base::json::parse(home.read(settings::own_path())); }
    base::json::Value state_prefs() { return base::json::parse(home.read(state::path())).value()["prefs"]; }

    test_env::TempHome home;
    gui::TestApp app;
    std::optional<gui::TestWindow> window;
};

// ---- frame ----

TEST_F(PrefsRun, KeysWalkThePagesRoundAndEscapeClosesOnce)
{
    open();
    struct Step {
        char const* keys;
        int page;
    };
    // Nine pages, 0 to 8, joined at the ends: up from 0 lands on 8, and down or tab from 8 lands
    // on 0.
    for (auto [k, want] : { Step { "up", 8 }, { "down", 0 }, { "tab", 1 }, { "shift-tab", 0 }, { "shift-tab", 8 }, { "tab", 0 } }) {
        keys(k);
        EXPECT_EQ(view().page(), want) << k;
    }
    // Escape starts the closing fade; the Closed event follows when it has run out.
    keys("escape");
    EXPECT_FALSE(view().ramp().opening);
    keys("down");
    EXPECT_EQ(view().page(), 0) << "keys are ignored while closing";
    app.advance_clock(200ms);
    app.run_until_idle();
    EXPECT_EQ(host().closed, 1);
    // More time after the close must not send the event a second time.
    app.advance_clock(200ms);
    app.run_until_idle();
    EXPECT_EQ(host().closed, 1);
}

TEST_F(PrefsRun, SignedInAccountPageShowsTheIdentityBesideLogOut)
{
    // The hub keeps its account data under the temporary root.
    auto hub = app.new_entity<hub::Hub>([&](gui::Context<hub::Hub>&) { return hub::Hub(home.root() / "account"); });
    account::Profile ada { .user_id = "1", .name = "Ada Lovelace", .handle = "ada", .avatar_url = std::nullopt };
    hub.update(app, [&](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.set_state(hub::AccountState::signed_in(ada), cx); });
    open(hub);
    page(6);
    auto identity = window->layout_snapshot().bounds_of("account-identity");
    ASSERT_TRUE(identity);
    // More than the 24 px avatar: the name sits beside it.
    EXPECT_GT(identity->size.width, 24 + 8 + 60);
    EXPECT_TRUE(window->layout_snapshot().contains("account-log-out"));

    hub.update(app, [&](hub::Hub& h, gui::Context<hub::Hub>& cx) { h.set_state(hub::AccountState::signed_out(), cx); });
    // Asks for a redraw, so the snapshot read next shows the signed-out page.
    window->window().refresh();
    app.run_until_idle();
    EXPECT_FALSE(window->layout_snapshot().contains("account-identity"));
    EXPECT_TRUE(window->layout_snapshot().contains("account-log-in-pref"));
}

TEST_F(PrefsRun, UnderReduceMotionTheWindowClosesWithinOneFrame)
{
    // Set before the window opens. The clock is not moved after Escape, so the close cannot be
    // waiting for a fade.
    app.app().set_reduce_motion(true);
    open();
    keys("escape");
    EXPECT_EQ(host().closed, 1);
}

TEST_F(PrefsRun, EscapeDuringTheOpeningFadeRunsBackFromWhereItWas)
{
    // Does not use the fixture's open, which would move the clock past the fade. This host has no
    // subscription, so its counters stay at 0.
    window.emplace(app.open_window<HandlersHost>({ 1400, 3200 }, [](gui::Window& w, gui::Context<HandlersHost>& cx) {
        auto prefs = Preferences::create(0.36f, std::nullopt, cx.app());
        w.focus(prefs.read(cx).focus_handle());
        return HandlersHost { prefs };
    }));
    // About half of the opening fade, which is where base has to stand when the close begins.
    app.advance_clock(70ms);
    app.run_until_idle();
    update([](Preferences& p, auto& cx) { p.begin_close(cx); });
    EXPECT_NEAR(view().ramp().base, 0.5f, 0.05f);
    // The start time would move if a second close restarted the ramp, and the fade would then take
    // longer.
    auto start = view().ramp().start;
    update([](Preferences& p, auto& cx) { p.begin_close(cx); });
    EXPECT_EQ(view().ramp().start, start) << "a second close changes nothing";
}

TEST_F(PrefsRun, AClickInsideThePanelStaysAndOneOnTheScrimCloses)
{
    open();
    click("preferences");
    EXPECT_TRUE(view().ramp().opening);
    // A point in the window's corner, outside the panel.
    window->simulate_click(gui::Point { 5, 5 });
    app.run_until_idle();
    EXPECT_FALSE(view().ramp().opening);
}

TEST_F(PrefsRun, SwitchingPageDropsTheEditWithoutWritingAndGivesTheKeysBack)
{
    open();
    page(1);
    click("pref-edit-UiFont");
    ASSERT_TRUE(view().edit());
    // Typed but not committed, so leaving the page must throw it away.
    window->simulate_text("Fira Code");
    keys("down");
    EXPECT_EQ(view().page(), 1) << "the field keeps the keys";
    page(2);
    EXPECT_FALSE(view().edit());
    // A fresh home has no settings file, so its absence proves that nothing was written.
    EXPECT_FALSE(fs::exists(settings::own_path()));
    // Moves from 2 to 3 only if the window has the focus back from the dropped field.
    keys("down");
    EXPECT_EQ(view().page(), 3);
}

// ---- settings.json ----

TEST_F(PrefsRun, AppearanceControlsWriteTheirKeys)
{
    // One key the preferences do not know and a size one below the ceiling.
    home.write(settings::own_path(), R"({"keep": 1, "ui_font_size": 31})");
    // SetUp published the settings before this file existed.
    settings::publish(settings::load());
    open();
    page(1);
    click(gui::ElementId("pref-theme", 1));
    click(gui::ElementId("pref-line-height", 1));
    // Button 1 steps up and button 0 steps down.
    click(gui::ElementId("pref-ui-size", 1));
    auto s = settings_file();
    EXPECT_EQ(s["keep"], 1);
    EXPECT_EQ(s["theme"]["mode"], "light");
    EXPECT_EQ(s["terminal"]["line_height"], "standard");
    EXPECT_EQ(s["ui_font_size"], 32);
    // The unknown key was first in the file and has to stay first after three writes.
    EXPECT_EQ(s.begin().key(), "keep") << "key order is kept";
    // 32 is the ceiling: "+" does nothing now.
    click(gui::ElementId("pref-ui-size", 1));
    EXPECT_EQ(settings_file()["ui_font_size"], 32);
    click(gui::ElementId("pref-ui-size", 0));
    EXPECT_EQ(settings_file()["ui_font_size"], 31);
}

TEST_F(PrefsRun, TextFieldsCommitTrimmedAndBlankRemovesTheKey)
{
    open();
    page(1);
    click("pref-edit-UiFont");
    type_and_enter("  Fira Code  ");
    EXPECT_EQ(settings_file()["ui_font_family"], "Fira Code");
    EXPECT_FALSE(view().edit());
    // The commit changes the settings in use as well as the file.
    EXPECT_EQ(settings::global().ui_font.family, "Fira Code");

    click("pref-edit-UiFont");
    // Blanks trim to nothing, and an empty font removes the key instead of storing an empty
    // string.
    type_and_enter("   ");
    EXPECT_FALSE(settings_file().contains("ui_font_family"));

    click("pref-edit-TerminalFont");
    keys("escape");
    EXPECT_FALSE(view().edit());
    // Leaving with Escape writes nothing, not even an empty "terminal" object.
    EXPECT_FALSE(settings_file().contains("terminal"));
    keys("down");
    EXPECT_EQ(view().page(), 2) << "after Escape the window has the keys again";

    // The down key above moved on to page 2, where the shell field is.
    click("pref-edit-Shell");
    type_and_enter(" zsh ");
    // The shell is stored as an object with a program, not as a bare string.
    EXPECT_EQ(settings_file()["terminal"]["shell"], (base::json::Value { { "program", "zsh" } }));
    click("pref-edit-Shell");
    type_and_enter("");
    EXPECT_FALSE(settings_file()["terminal"].contains("shell"));
}

TEST_F(PrefsRun, AFailedSettingsWriteShowsTheRedLineUntilThePageChanges)
{
    // Valid JSON, but a list has no place for a theme key. The save must fail and leave the file
    // as it was.
    home.write(settings::own_path(), "[1, 2]");
    open();
    page(1);
    click(gui::ElementId("pref-theme", 2));
    ASSERT_TRUE(view().settings_error());
    EXPECT_TRUE(view().settings_error()->starts_with("Could not save settings.json: ")) << *view().settings_error();
    EXPECT_EQ(home.read(settings::own_path()), "[1, 2]");
    page(0);
    EXPECT_FALSE(view().settings_error());
}

// ---- state.json ----

TEST_F(PrefsRun, GeneralAndTerminalChoicesRewriteOnlyThePrefs)
{
    state::State saved;
    // A project and a tab that the preferences do not edit; both must come through the writes
    // below.
    saved.projects.push_back({ home.root(), { "s-1" }, 1, {}, std::nullopt });
    saved.tab = state::Tab::Git;
    ASSERT_TRUE(state::save(saved).is_ok());
    open();
    click(gui::ElementId("pref-restore", 0));
    click(gui::ElementId("pref-start-tab", 4));
    auto prefs = state_prefs();
    EXPECT_EQ(prefs["restore_project"], false);
    EXPECT_EQ(prefs["start_tab"], "git");
    // Option 0 means no fixed tab, so the stored preference becomes empty.
    click(gui::ElementId("pref-start-tab", 0));
    EXPECT_FALSE(preferences::current_prefs(app).start_tab);

    page(2);
    click(gui::ElementId("pref-card-start", 2));
    EXPECT_EQ(state_prefs()["card_start"], "folded");
    auto after = state::load();
    EXPECT_EQ(after.projects.size(), 1u);
    EXPECT_EQ(after.tab, state::Tab::Git);

    // The window was opened at 0.36; the third choice is 0.5. This is the one click here that
    // sends a width event.
    click(gui::ElementId("pref-card-width", 2));
    EXPECT_FLOAT_EQ(view().card_width(), 0.5f);
    EXPECT_EQ(host().widths, 1);
}

TEST_F(PrefsRun, LanguageChoiceSetsTheByteAndTheSystemOptionFollowsTheLocales)
{
    open();
    click(gui::ElementId("pref-language", 2));
    EXPECT_EQ(i18n::current_language(), i18n::Language::Chinese);
    EXPECT_EQ(state_prefs()["lang"], "zh-Hans");
    struct Case {
        char const* language;
        i18n::Language want;
    };
    // There are no French texts, so "fr:ja" falls through to Japanese, and "fr" alone ends at
    // English. The variable changes while the window is open, so the click has to read it again.
    for (auto [locales, want] : { Case { "fr:ja", i18n::Language::Japanese }, { "fr", i18n::Language::English } }) {
        home.env().set("LANGUAGE", locales);
        click(gui::ElementId("pref-language", 0));
        EXPECT_EQ(i18n::current_language(), want) << locales;
        EXPECT_FALSE(preferences::current_prefs(app).lang);
        // A null and a missing key both mean that the system decides.
        EXPECT_TRUE(state_prefs()["lang"].is_null() || !state_prefs().contains("lang"));
    }
}

TEST_F(PrefsRun, GameModeAndReduceMotion)
{
    // Without a running engine there would be no snapshot to check below.
    sound::start_engine({});
    open();
    page(3);
    click(gui::ElementId("pref-game-mode", 4));
    EXPECT_EQ(workspace::current_game_mode(), 4);
    EXPECT_EQ(state::load().game_mode, state::GameMode::Loom);
    ASSERT_TRUE(sound::snapshot());
    // The sound theme is one less than the game mode: mode 4 plays theme 3.
    EXPECT_EQ(sound::snapshot()->theme, 3);

    click(gui::ElementId("pref-reduce", 1));
    EXPECT_TRUE(app.app().reduce_motion());
    EXPECT_EQ(state_prefs()["reduce_motion"], true);
    // The game mode is process-wide, so it is put back for the tests that follow.
    workspace::set_current_game_mode(0);
}

TEST_F(PrefsRun, SoundControlsStepAndSwitchTheStoredLevels)
{
    open();
    page(4);
    // Four steps up end at full level, 1.0.
    for (int i = 0; i < 4; ++i)
        click(gui::ElementId("pref-sound-master", 1));
    EXPECT_FLOAT_EQ(preferences::sound_levels(app).master, 1.0f);
    // Option 1 turns music off here, while for mute in the next line option 1 turns it on.
    click(gui::ElementId("pref-sound-music-on", 1));
    click(gui::ElementId("pref-sound-mute", 1));
    click(gui::ElementId("pref-sound-bg", 2));
    click(gui::ElementId("pref-sound-sfx", 0));
    auto sound = state_prefs()["sound"];
    EXPECT_FLOAT_EQ(sound["master"].get<float>(), 1.0f);
    EXPECT_EQ(sound["music_on"], false);
    EXPECT_FLOAT_EQ(sound["music"].get<float>(), 0.7f) << "the switch keeps the level";
    EXPECT_EQ(sound["mute"], true);
    EXPECT_EQ(sound["background"], "mute");
    EXPECT_FLOAT_EQ(sound["sfx"].get<float>(), 0.7f);

    // Previews must leave the state file as it is, byte for byte.
    auto before = home.read(state::path());
    click(gui::ElementId("pref-sound-preview", 5));
    click(gui::ElementId("pref-sound-preview", 0));
    EXPECT_EQ(home.read(state::path()), before);
}

// ---- the coding CLIs ----

TEST_F(PrefsRun, ConnectWiresTheHookWithABackupAndToasts)
{
    auto claude = home.home() / ".claude";
    // The model is the user's own setting and must still be there after the hook is added.
    home.write(claude / "settings.json", R"({"model": "opus"})");
    open();
    page(3);
    click(gui::ElementId("pref-connect", 0));
    EXPECT_TRUE(view().tools()[0].hooks_wired);
    auto text = home.read(claude / "settings.json");
    EXPECT_NE(text.find("quorbs"), std::string::npos);
    EXPECT_NE(text.find("\"opus\""), std::string::npos);
    EXPECT_TRUE(fs::exists(claude / "settings.json.quorbs-backup"));
    auto const& toasts = app.app().global<toast::ToastList>().toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(*toasts[0].text, "Claude Code connected");
    // The toast's key carries the tool's name, which is how the next test finds each tool's toast.
    EXPECT_EQ(**toasts[0].key, "hook-Claude Code");
    // Once the hook is wired the row no longer offers the button.
    EXPECT_FALSE(window->layout_snapshot().contains(gui::ElementId("pref-connect", 0)));
}

// Connect from here, with the tool perhaps running: only Claude Code calls a
// hook wired meanwhile; the others see it from their next session, and Codex
// only once its hook is trusted in /hooks, which the row asks for until then.
TEST_F(PrefsRun, ConnectSaysWhatEachToolDoesAndCodexWaitsForTrust)
{
    // With these unset, the tools' configurations are looked for under the temporary home.
    home.env().set("CODEX_HOME", std::nullopt);
    home.env().set("GEMINI_CLI_HOME", std::nullopt);
    home.env().set("XDG_CONFIG_HOME", std::nullopt);
    for (char const* dir : { ".claude", ".codex", ".gemini", ".config/opencode" })
        fs::create_directories(home.home() / dir);
    struct Case {
        size_t index;
        char const* id;
        char const* detail;
        preferences::CliState row;
    } const cases[] = {
        { 0, "claude", "Its tool calls reach Game View now.", preferences::CliState::Connected },
        { 1, "codex", "Sessions started from now on reach Game View once you run /hooks in Codex and trust TarvelCode; restart one that is already running.",
            preferences::CliState::NeedsTrust },
        { 2, "gemini", "Sessions started from now on reach Game View; restart one that is already running.", preferences::CliState::Connected },
        { 3, "opencode", "Sessions started from now on reach Game View; restart one that is already running.", preferences::CliState::Connected },
    };
    open();
    page(3);
    for (auto const& c : cases) {
        // Ties the table to the order of the tools in the view, as the buttons are addressed by
        // index.
        ASSERT_EQ(view().tools()[c.index].adapter->id(), c.id);
        click(gui::ElementId("pref-connect", c.index));
        ASSERT_TRUE(view().tools()[c.index].hooks_wired) << c.id;
        auto const& toasts = app.app().global<toast::ToastList>().toasts();
        // Looked up by key, since toasts of the tools connected before may still be listed.
        auto shown = std::find_if(toasts.begin(), toasts.end(), [&](auto const& t) { return t.key && **t.key == "hook-" + std::string(view().tools()[c.index].adapter->display_name()); });
        ASSERT_NE(shown, toasts.end()) << c.id;
        EXPECT_EQ(**shown->detail_text, c.detail) << c.id;
        EXPECT_EQ(preferences::cli_state(view().tools()[c.index]), c.row) << c.id;
    }
    // Waiting for trust is not the same as unconnected: the hook is wired, so there is no button.
    EXPECT_FALSE(window->layout_snapshot().contains(gui::ElementId("pref-connect", 1)));
    i18n::set_language("zh-Hans");
    // The text is looked up when asked for, so the same tool now answers in Chinese.
    EXPECT_EQ(preferences::connected_detail(view().tools()[1]), "从现在起启动的会话，在 Codex 里运行 /hooks 信任 TarvelCode 后即进游戏视图；已在运行的请重启。");
    i18n::set_language("en");

    // Trusted in Codex's /hooks view (config.toml as Codex writes it): a new window shows it connected.
    auto text = home.read(fs::path(TARVEL_FIXTURES) / "cli" / "codex" / "trusted-config.toml");
    // The trust entry must name this home's hooks.json, so the 14-character placeholder is
    // replaced by its path. If the placeholder were absent, replace would throw.
    text.replace(text.find("__HOOKS_JSON__"), 14, (home.home() / ".codex" / "hooks.json").string());
    home.write(home.home() / ".codex" / "config.toml", text);
    // The old window is taken down first, so the state comes from the configuration on disk.
    window.reset();
    open();
    EXPECT_EQ(preferences::cli_state(view().tools()[1]), preferences::CliState::Connected);
}

TEST_F(PrefsRun, ConnectOnABrokenConfigurationShowsTheErrorToast)
{
    auto claude = home.home() / ".claude";
    // A list where an object is expected, so the hook has no place to go. The file must stay
    // untouched.
    home.write(claude / "settings.json", "[]");
    open();
    page(3);
    click(gui::ElementId("pref-connect", 0));
    EXPECT_FALSE(view().tools()[0].hooks_wired);
    auto const& toasts = app.app().global<toast::ToastList>().toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].kind, toast::Kind::Error);
    EXPECT_EQ(*toasts[0].text, "Could not connect Claude Code");
    EXPECT_EQ(home.read(claude / "settings.json"), "[]");
}

// ---- Quorbs ----

TEST_F(PrefsRun, AddingProvidersTakesTheFirstFreeNumberInTheLanguageOfTheMoment)
{
    hive::config::Config config = hive::config::load_config();
    // Numbers 1 and 3 are taken, so the gap at 2 is filled before 4 is used.
    for (int n : { 1, 3 }) {
        hive::config::Provider p;
        p.id = "custom-" + std::to_string(n);
        p.name = "Mine";
        config.providers.push_back(p);
    }
    ASSERT_TRUE(hive::config::save_config(config).is_ok());
    // The name is made in the language set at the time of adding.
    i18n::set_language("ja");
    open();
    page(5);
    click(gui::ElementId("pref-add-provider", 1));
    auto const& added = view().config().providers.back();
    EXPECT_EQ(added.id, "custom-2");
    EXPECT_EQ(added.name, "カスタム2");
    EXPECT_EQ(added.wire, hive::config::Wire::OpenAiChat);
    // A new provider becomes the active one and is saved at once.
    EXPECT_EQ(hive::config::load_config().active, "custom-2");
}

TEST_F(PrefsRun, SwarmSteppersKeepTheirFloors)
{
    auto config = hive::config::load_config();
    config.max_turns = 15;
    config.parallel = 0;
    ASSERT_TRUE(hive::config::save_config(config).is_ok());
    open();
    page(5);
    click(gui::ElementId("pref-turns", 0));
    // A step is 10, but 15 goes to the floor of 10 and not to 5.
    EXPECT_EQ(hive::config::load_config().max_turns, 10u);
    click(gui::ElementId("pref-turns", 0));
    EXPECT_EQ(view().config().max_turns, 10u) << "no step below 10";
    click(gui::ElementId("pref-turns", 1));
    EXPECT_EQ(hive::config::load_config().max_turns, 20u);
    // The count is unsigned, so a step below 0 would wrap to a huge number; it has to stay at 0.
    click(gui::ElementId("pref-parallel", 0));
    EXPECT_EQ(view().config().parallel, 0u);
    click(gui::ElementId("pref-parallel", 1));
    EXPECT_EQ(hive::config::load_config().parallel, 1u);
}

TEST_F(PrefsRun, DeletingACustomProviderTakesTwoClicksAndKeepsItsKeyFile)
{
    open();
    page(5);
    click(gui::ElementId("pref-add-provider", 0));
    ASSERT_TRUE(hive::config::save_api_key("custom-1", "sk-custom-key").is_ok());
    auto before = home.read(home.data() / "config.json");
    // The first click just arms the button and writes nothing; the second deletes.
    click("pref-delete-provider");
    EXPECT_TRUE(view().delete_armed());
    EXPECT_EQ(home.read(home.data() / "config.json"), before);
    click("pref-delete-provider");
    auto config = hive::config::load_config();
    EXPECT_TRUE(std::none_of(config.providers.begin(), config.providers.end(), [](auto const& p) { return p.id == "custom-1"; }));
    // The deleted provider was the active one, so the first in the list takes over.
    EXPECT_EQ(config.active, config.providers.front().id);
    EXPECT_TRUE(fs::exists(home.data() / "keys" / "custom-1.key"));
    EXPECT_FALSE(window->layout_snapshot().contains("pref-delete-provider")) << "a preset has no delete row";
}

TEST_F(PrefsRun, ProviderFieldsCommitIntoConfigJson)
{
    open();
    page(5);
    click(gui::ElementId("pref-add-provider", 0));
    auto id = view().config().active;
    // Field ids carry the provider's id in quotes, as in pref-edit-Name("custom-1").
    auto edit = [&](char const* kind) { return "pref-edit-" + std::string(kind) + "(\"" + id + "\")"; };
    click(edit("Name"));
    // A blank name is refused and the old one stays, whereas a blank small model further down
    // clears the value.
    type_and_enter("   ");
    EXPECT_EQ(view().config().providers.back().name, "Custom 1");
    click(edit("Name"));
    type_and_enter(" Lab ");
    click(edit("BaseUrl"));
    type_and_enter("https://lab.example/v1");
    click(edit("SmallModel"));
    type_and_enter("tiny");
    click(edit("SmallModel"));
    type_and_enter("");
    // Loaded from disk, so the commits are checked in the file and not just in the view.
    auto config = hive::config::load_config();
    auto const& p = *std::find_if(config.providers.begin(), config.providers.end(), [&](auto const& p) { return p.id == id; });
    EXPECT_EQ(p.name, "Lab");
    EXPECT_EQ(p.base_url, "https://lab.example/v1");
    EXPECT_FALSE(p.small_model);
    click(gui::ElementId("pref-wire", 2));
    EXPECT_EQ(hive::config::load_config().providers.back().wire, hive::config::Wire::OpenAiResponses);
}

TEST_F(PrefsRun, KeysShorterThanEightCharactersAreRefusedAndSavedKeysAreMasked)
{
    open();
    page(5);
    auto id = view().config().active;
    auto button = "pref-edit-Key(\"" + id + "\")";
    auto key_file = home.data() / "keys" / (id + ".key");
    click(button);
    // Seven characters once trimmed, but eleven bytes in UTF-8: counting bytes would let it pass.
    type_and_enter("  ключ123  ");
    EXPECT_EQ(view().error_line(), "That does not look like an API key.");
    EXPECT_FALSE(fs::exists(key_file));

    click(button);
    type_and_enter("sk-abcdef0123456789");
    EXPECT_FALSE(view().error_line());
    EXPECT_EQ(view().notice_line(), "Key saved. The quorbs skill and the Claude Code hook are in place.");
    // The key is stored with a newline at the end.
    EXPECT_EQ(home.read(key_file), "sk-abcdef0123456789\n");
    struct stat st {};
    ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
    // The key file may be read and written by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(fs::exists(home.home() / ".claude" / "skills" / "quorbs" / "SKILL.md"));
    // The key belongs in its own file and must not show up in config.json.
    EXPECT_EQ(home.read(home.data() / "config.json").find("sk-abcdef"), std::string::npos);
}

TEST_F(PrefsRun, ASaveFailureStaysUntilALaterSaveSucceeds)
{
    open();
    page(5);
    // A folder with the file's name makes the save fail.
    fs::create_directories(home.data() / "config.json");
    click(gui::ElementId("pref-turns", 1));
    ASSERT_TRUE(view().error_line());
    EXPECT_TRUE(view().error_line()->starts_with("Could not save config.json: ")) << *view().error_line();
    EXPECT_EQ(view().config().max_turns, 90u) << "the change stays in the window";
    // The folder is still empty, which fs::remove requires.
    fs::remove(home.data() / "config.json");
    // Choosing a provider saves the whole configuration, so the 90 turns that failed before reach
    // the disk with it.
    click(gui::ElementId("pref-provider", 1));
    EXPECT_FALSE(view().error_line());
    EXPECT_EQ(hive::config::load_config().max_turns, 90u);
}

TEST_F(PrefsRun, InstallPutsTheSkillAndHookInPlace)
{
    open();
    page(5);
    click("pref-install");
    EXPECT_EQ(view().notice_line(), "The quorbs skill and the Claude Code hook are in place.");
    // The hook written into the tool's settings names the program under the data directory's bin
    // folder.
    EXPECT_NE(home.read(home.home() / ".claude" / "settings.json").find((home.data() / "bin" / "quorbs").string()), std::string::npos);
}

}
