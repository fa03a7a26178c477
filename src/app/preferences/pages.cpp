// The page bodies of the preferences window other than Quorbs, and the
// editable text row they share with it.

#include <cfloat>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "app/game/connect.h"
#include "app/shell/actions.h"
#include "app/kit/fonts.h"
#include "app/shell/keymap.h"
#include "app/hub/widgets.h"
#include "app/preferences/controls.h"
#include "app/preferences/pages.h"
#include "app/preferences/preferences.h"
#include "app/preferences/prefs.h"
#include "app/preferences/texts.h"
#include "app/shell/settings.h"
#include "sound/engine.h"
#include "app/kit/theme.h"
#include "app/kit/keys.h"
#include "app/kit/widgets.h"
#include "app/workspace/workspace.h"
#include "gui/div.h"
#include "texts/messages.h"
#include "app/shell/update_notices.h"
#include "update/install.h"

namespace preferences {

using Cx = Preferences::Cx;
using state::Levels;

namespace {

ChoiceOption option(std::string label, bool selected, Handler handler) { return ChoiceOption { std::move(label), selected, std::move(handler) }; }

// The path and value are fixed when the page is built and owned by the handler, which runs long
// after this call has returned. An empty value is passed on to write_setting as it is;
// settings_number produces one for a number that is not finite.
Handler setting_writer(std::vector<std::string> key_path, std::optional<base::json::Value> value, Cx& cx)
{
    return on(cx, [key_path = std::move(key_path), value = std::move(value)](Preferences& self, gui::Window& window, Cx& cx) {
        self.write_setting(key_path, value, window, cx);
    });
}

Handler language_handler(std::optional<std::string> code, Cx& cx)
{
    return on(cx, [code = std::move(code)](Preferences&, gui::Window&, Cx& cx) {
        // The view points into the string the handler owns, so it is valid for the length of this
        // call. An empty code stands for the System option.
        on_language(code ? std::optional<std::string_view>(*code) : std::nullopt, cx.app());
        cx.notify();
    });
}

// The handler keeps a small function that sets a field, not the copy of the prefs that the page
// was drawn from. A click therefore does not write back other fields as they were at drawing time.
// cx.notify() comes after the update, so the redraw sees the new choice.
template<typename F>
Handler prefs_writer(Cx& cx, F change)
{
    return on(cx, [change = std::move(change)](Preferences&, gui::Window&, Cx& cx) {
        update_prefs(change, cx.app());
        cx.notify();
    });
}

// The same pattern as prefs_writer, but the change works on Levels and goes through
// apply_sound_prefs.
template<typename F>
Handler sound_writer(Cx& cx, F change)
{
    return on(cx, [change = std::move(change)](Preferences&, gui::Window&, Cx& cx) {
        apply_sound_prefs(change, cx.app());
        cx.notify();
    });
}

// Both target sizes are worked out while drawing: at 17 the minus button holds 16 and the plus
// button holds 18, and a click writes that number whatever the size is by then.
gui::AnyElement font_size_stepper(std::string_view id, std::vector<std::string> key_path, float value, Cx& cx)
{
    auto steps = font_size_steps(value);
    // No target means no handler, which number_stepper draws as a disabled button. Capturing by
    // reference is fine because the lambda is called before this function returns, and
    // setting_writer takes its own copy of key_path each time.
    auto writer = [&](std::optional<float> to) -> std::optional<Handler> {
        if (!to)
            return std::nullopt;
        return setting_writer(key_path, settings_number(*to), cx);
    };
    return number_stepper(id, shortest_decimal(value), writer(steps.minus), writer(steps.plus));
}

// Unlike the font-size stepper, the new level is computed at click time from the stored level, so
// value serves just for the text and for deciding which buttons work. The member pointer lets one
// function serve the master, music and effects levels.
gui::AnyElement level_stepper(std::string_view id, float value, float Levels::*field, Cx& cx)
{
    auto p = level_percent(value);
    std::optional<Handler> minus;
    std::optional<Handler> plus;
    // The limits are tested on the percentage: 0% has no minus, 100% has no plus, and 1% or 99%
    // can still step to the end.
    if (p >= 1)
        minus = sound_writer(cx, [field](Levels& l) { l.*field = level_step_down(l.*field); });
    if (p <= 99)
        plus = sound_writer(cx, [field](Levels& l) { l.*field = level_step_up(l.*field); });
    return number_stepper(id, fmt::format("{}%", p), std::move(minus), std::move(plus));
}

// Both options derive from the same flag, so exactly one is selected. The return type is gui::Div
// so that the sound page can append a level stepper beside the choice.
gui::Div on_off_choice(std::string_view id, bool flag, bool Levels::*field, gui::Window& window, Cx& cx)
{
    std::vector<ChoiceOption> options;
    options.push_back(option(t(text::ON), flag, sound_writer(cx, [field](Levels& l) { l.*field = true; })));
    options.push_back(option(t(text::OFF), !flag, sound_writer(cx, [field](Levels& l) { l.*field = false; })));
    return gui::div().flex().flex_row().items_center().gap(8).child(segmented_choice(id, std::move(options), window));
}

// ---- General ----

std::vector<gui::AnyElement> general_page(gui::Window& window, Cx& cx)
{
    auto prefs = current_prefs(cx.app());
    std::vector<gui::AnyElement> sections;

    std::vector<ChoiceOption> languages;
    // An unset language means following the system, so choosing this option passes no code instead
    // of a special one.
    languages.push_back(option(t(text::SYSTEM), !prefs.lang, language_handler(std::nullopt, cx)));
    // The labels are in their own languages and skip the translation lookup, so they stay readable
    // whichever language is active. An empty prefs.lang equals no code, which leaves System as the
    // single selected option; a stored code outside this list selects none.
    for (auto [label, code] : { std::pair { "English", "en" }, { "简体中文", "zh-Hans" }, { "日本語", "ja" } })
        languages.push_back(option(label, prefs.lang == code, language_handler(std::string(code), cx)));
    std::vector<gui::AnyElement> language_rows;
    language_rows.push_back(setting_row(t(text::LANGUAGE), t(text::LANGUAGE_DESC), segmented_choice("pref-language", std::move(languages), window)));
    sections.push_back(section_card(t(text::LANGUAGE), std::move(language_rows)));

    std::vector<ChoiceOption> restore;
    restore.push_back(option(t(text::OFF), !prefs.restore_project, prefs_writer(cx, [](state::Prefs& p) { p.restore_project = false; })));
    restore.push_back(option(t(text::ON), prefs.restore_project, prefs_writer(cx, [](state::Prefs& p) { p.restore_project = true; })));
    std::vector<ChoiceOption> tabs;
    // Last used is stored as an empty start_tab, so the handler resets the field while the tabs
    // below assign it.
    tabs.push_back(option(t(text::LAST_USED), !prefs.start_tab, prefs_writer(cx, [](state::Prefs& p) { p.start_tab.reset(); })));
    for (auto const& tab : DASHBOARD_TAB_CHOICES)
        tabs.push_back(option(std::string(tab.label()), prefs.start_tab == tab.tab, prefs_writer(cx, [value = tab.tab](state::Prefs& p) { p.start_tab = value; })));
    std::vector<gui::AnyElement> startup;
    startup.push_back(setting_row(t(text::REOPEN), t(text::REOPEN_DESC), segmented_choice("pref-restore", std::move(restore), window)));
    // This choice has one option per dashboard tab besides Last used, so it gets the full width of
    // the row.
    startup.push_back(wide_setting_row(t(text::OPEN_ON_TAB), t(text::OPEN_ON_TAB_DESC), segmented_choice("pref-start-tab", std::move(tabs), window)));
    sections.push_back(section_card(t(text::STARTUP), std::move(startup)));
    return sections;
}

// ---- Appearance ----

std::vector<gui::AnyElement> appearance_page(Preferences& view, gui::Window& window, Cx& cx)
{
    auto const& s = settings::global();
    std::vector<gui::AnyElement> sections;

    auto mode = s.theme_mode;
    std::vector<ChoiceOption> themes;
    // System is selected for every mode other than Light and Dark, so one of the three options is
    // lit whatever the mode holds.
    themes.push_back(option(t(text::SYSTEM), mode != settings::ThemeMode::Light && mode != settings::ThemeMode::Dark,
        setting_writer({ "theme", "mode" }, base::json::Value("system"), cx)));
    themes.push_back(option(t(text::LIGHT), mode == settings::ThemeMode::Light, setting_writer({ "theme", "mode" }, base::json::Value("light"), cx)));
    themes.push_back(option(t(text::DARK), mode == settings::ThemeMode::Dark, setting_writer({ "theme", "mode" }, base::json::Value("dark"), cx)));
    std::vector<gui::AnyElement> appearance;
    appearance.push_back(setting_row(t(text::THEME), t(text::THEME_DESC), segmented_choice("pref-theme", std::move(themes), window)));
    sections.push_back(section_card(t(text::APPEARANCE), std::move(appearance)));

    std::vector<gui::AnyElement> interface;
    // The description is the settings key itself and is not translated, unlike the descriptions
    // that explain a choice.
    interface.push_back(setting_row(t(text::FONT), "ui_font_family", render_setting_row(view, PrefField::ui_font(), s.ui_font.family, "Maple Mono CN", false, cx)));
    interface.push_back(setting_row(t(text::SIZE), "ui_font_size", font_size_stepper("pref-ui-size", { "ui_font_size" }, s.ui_font.size, cx)));
    sections.push_back(section_card(t(text::INTERFACE), std::move(interface)));

    std::vector<ChoiceOption> heights;
    // The click writes a name, but the selection is read from the resulting number by exact
    // comparison. An option lights up when the loaded setting holds this very float; a height such
    // as 1.5 selects neither.
    heights.push_back(option(t(text::COMFORTABLE), s.line_height == 1.618f, setting_writer({ "terminal", "line_height" }, base::json::Value("comfortable"), cx)));
    heights.push_back(option(t(text::STANDARD), s.line_height == 1.3f, setting_writer({ "terminal", "line_height" }, base::json::Value("standard"), cx)));
    std::vector<gui::AnyElement> terminal;
    terminal.push_back(setting_row(t(text::FONT), "terminal.font_family",
        render_setting_row(view, PrefField::terminal_font(), s.terminal_font.family, i18n::pick(text::SAME_AS_BUFFER), false, cx)));
    terminal.push_back(setting_row(t(text::SIZE), "terminal.font_size", font_size_stepper("pref-term-size", { "terminal", "font_size" }, s.terminal_font.size, cx)));
    terminal.push_back(setting_row(t(text::LINE_HEIGHT), t(text::LINE_HEIGHT_DESC), segmented_choice("pref-line-height", std::move(heights), window)));
    sections.push_back(section_card(t(text::TERMINAL_TEXT), std::move(terminal)));

    sections.push_back(note_text(t(text::APPEARANCE_NOTE)));
    return sections;
}

// ---- Terminal ----

std::vector<gui::AnyElement> terminal_page(Preferences& view, gui::Window& window, Cx& cx)
{
    auto prefs = current_prefs(cx.app());
    std::vector<gui::AnyElement> sections;

    std::vector<ChoiceOption> widths;
    // The pairs hold pointers to the text entries, so the wording is looked up each time the page
    // is built. The selection compares with the view's present card width, and a width such as 0.4
    // lights none of the three.
    for (auto [label, fraction] : { std::pair { &text::NARROW, 0.28f }, { &text::DEFAULT, 0.36f }, { &text::WIDE, 0.5f } }) {
        widths.push_back(option(t(*label), card_width_selected(view.card_width(), fraction),
            on(cx, [fraction](Preferences& self, gui::Window&, Cx& cx) { self.set_card_width(fraction, cx); })));
    }
    std::vector<ChoiceOption> starts;
    for (auto [label, start] : { std::pair { &text::REMEMBER, state::CardStart::Remember }, { &text::OPEN, state::CardStart::Open }, { &text::FOLDED, state::CardStart::Folded } })
        starts.push_back(option(t(*label), prefs.card_start == start, prefs_writer(cx, [start](state::Prefs& p) { p.card_start = start; })));
    std::vector<gui::AnyElement> card;
    card.push_back(setting_row(t(text::CARD_WIDTH), t(text::CARD_WIDTH_DESC), segmented_choice("pref-card-width", std::move(widths), window)));
    card.push_back(setting_row(t(text::CARD_AT_LAUNCH), t(text::CARD_AT_LAUNCH_DESC), segmented_choice("pref-card-start", std::move(starts), window)));
    sections.push_back(section_card(t(text::CARD), std::move(card)));

    std::vector<gui::AnyElement> shell;
    // An unset shell program becomes an empty value, which render_setting_row replaces with the
    // login shell placeholder.
    shell.push_back(quiet_setting_row(t(text::SHELL_PROGRAM), t(text::SHELL_DESC),
        render_setting_row(view, PrefField::shell(), settings::global().shell.program.value_or(""), i18n::pick(text::LOGIN_SHELL), false, cx)));
    sections.push_back(section_card(t(text::SHELL), std::move(shell)));
    return sections;
}

// ---- Game View ----

std::vector<gui::AnyElement> game_view_page(Preferences& view, gui::Window& window, Cx& cx)
{
    auto prefs = current_prefs(cx.app());
    std::vector<gui::AnyElement> sections;

    // The remainder keeps the value within the five names below: 4 stays 4, and 5 becomes 0. The
    // count has to change together with mode_names and the loop bound.
    std::uint8_t current = workspace::current_game_mode() % 5;
    std::vector<ChoiceOption> modes;
    static constexpr char const* mode_names[] = { "Westworld", "Factory", "Chips", "Rhythm", "Loom" };
    for (std::uint8_t m = 0; m < 5; ++m)
        modes.push_back(option(mode_names[m], m == current, on(cx, [m](Preferences& self, gui::Window&, Cx& cx) { self.on_game_mode(m, cx); })));
    std::vector<ChoiceOption> reduce;
    // There is no option for forcing motion on: false means following the system, true means
    // reducing in any case. The description in the row tells which way the system setting
    // currently stands.
    reduce.push_back(option(t(text::FOLLOW_SYSTEM), !prefs.reduce_motion, on(cx, [](Preferences& self, gui::Window&, Cx& cx) { self.on_reduce_motion(false, cx); })));
    reduce.push_back(option(t(text::ON), prefs.reduce_motion, on(cx, [](Preferences& self, gui::Window&, Cx& cx) { self.on_reduce_motion(true, cx); })));
    std::vector<gui::AnyElement> watching;
    watching.push_back(wide_setting_row(t(text::MODE), t(text::MODE_DESC), segmented_choice("pref-game-mode", std::move(modes), window)));
    watching.push_back(setting_row(t(text::REDUCE_MOTION), t(motion::system_reduce_motion() ? text::REDUCE_DESC_ON : text::REDUCE_DESC_OFF),
        segmented_choice("pref-reduce", std::move(reduce), window)));
    sections.push_back(section_card(t(text::WATCHING), std::move(watching)));

    std::vector<gui::AnyElement> clis;
    auto const& tools = view.tools();
    // The index counts the whole tools list, including entries that are skipped, because the
    // connect handler passes it to on_connect_cli. Numbering just the visible rows would make the
    // button act on a different tool.
    for (size_t i = 0; i < tools.size(); ++i) {
        auto const& entry = tools[i];
        if (!entry.adapter)
            continue;
        std::string_view description;
        // description is a view, and in the NeedsTrust case it points into this string. It is
        // declared outside the switch so that it lives until the row has copied the text.
        std::string trust_text;
        gui::AnyElement control = gui::div();
        // Two cases say Connected or ask for trust and show a pill, one offers the connect button,
        // and the last reports a tool that was not found. The empty div is a starting value that
        // each case replaces.
        switch (cli_state(entry)) {
        case CliState::Connected:
            description = i18n::pick(text::CLI_CONNECTED_DESC);
            control = pill(t(text::CLI_CONNECTED));
            break;
        case CliState::NeedsTrust:
            trust_text = fmt::format(fmt::runtime(i18n::cli_needs_trust_desc()), game::connect::short_name(entry.adapter->display_name()));
            description = trust_text;
            control = pill(std::string(i18n::cli_needs_trust()));
            break;
        case CliState::Installed:
            description = i18n::pick(text::CLI_INSTALLED_DESC);
            control = ui::secondary_button(gui::ElementId("pref-connect", i))
                          .child(t(text::CONNECT))
                          .on_click(on(cx, [i](Preferences& self, gui::Window&, Cx& cx) { self.on_connect_cli(i, cx); }));
            break;
        case CliState::Missing:
            description = i18n::pick(text::CLI_MISSING_DESC);
            control = pill(t(text::NOT_INSTALLED));
            break;
        }
        auto name = entry.adapter->display_name();
        // The label style depends on detection alone, not on the state above. A tool with its
        // hooks wired but its program not detected still shows its connection pill, with a muted
        // label.
        clis.push_back(entry.detected ? setting_row(name, description, std::move(control)) : quiet_setting_row(name, description, std::move(control)));
    }
    sections.push_back(section_card(t(text::CODING_CLIS), std::move(clis)));
    return sections;
}

// ---- Sound ----

std::vector<gui::AnyElement> sound_page(gui::Window& window, Cx& cx)
{
    auto levels = sound_levels(cx.app());
    std::vector<gui::AnyElement> sections;

    std::vector<ChoiceOption> mute;
    // The row is worded as sound on or muted while the stored flag is mute, so On is selected when
    // the flag is false and its handler sets false.
    mute.push_back(option(t(text::ON), !levels.mute, sound_writer(cx, [](Levels& l) { l.mute = false; })));
    mute.push_back(option(t(text::MUTED), levels.mute, sound_writer(cx, [](Levels& l) { l.mute = true; })));
    std::vector<gui::AnyElement> rows;
    rows.push_back(setting_row(t(text::SOUND), t(text::SOUND_DESC), segmented_choice("pref-sound-mute", std::move(mute), window)));
    rows.push_back(setting_row(t(text::VOLUME), t(text::VOLUME_DESC), level_stepper("pref-sound-master", levels.master, &Levels::master, cx)));
    // The switch and the stepper form one control but write separate fields, so switching music
    // off keeps its level, and the level can be changed while it is off.
    rows.push_back(setting_row(t(text::MUSIC), t(text::MUSIC_DESC),
        on_off_choice("pref-sound-music-on", levels.music_on, &Levels::music_on, window, cx).child(level_stepper("pref-sound-music", levels.music, &Levels::music, cx))));
    rows.push_back(setting_row(t(text::TOOL_HITS), t(text::TOOL_HITS_DESC),
        on_off_choice("pref-sound-sfx-on", levels.sfx_on, &Levels::sfx_on, window, cx).child(level_stepper("pref-sound-sfx", levels.sfx, &Levels::sfx, cx))));
    sections.push_back(section_card(t(text::LEVELS), std::move(rows)));

    std::vector<ChoiceOption> background;
    for (auto [label, value] : { std::pair { &text::PLAY, state::Background::Play }, { &text::DUCK, state::Background::Duck }, { &text::MUTE, state::Background::Mute } })
        background.push_back(option(t(*label), levels.background == value, sound_writer(cx, [value](Levels& l) { l.background = value; })));
    std::vector<gui::AnyElement> behaviour;
    behaviour.push_back(setting_row(t(text::IN_BACKGROUND), t(text::IN_BACKGROUND_DESC), segmented_choice("pref-sound-bg", std::move(background), window)));
    sections.push_back(section_card(t(text::BEHAVIOUR), std::move(behaviour)));

    auto buttons = gui::div().flex().flex_row().items_center().gap(6);
    for (size_t i = 0; i < PREVIEWS.size(); ++i) {
        auto const& preview = PREVIEWS[i];
        // The tool hits entry is told apart by its track number and gets a translated label; the
        // other previews carry their own.
        std::string label = preview.track == TOOL_HITS_TRACK ? t(text::TOOL_HITS) : std::string(preview.label);
        // A preview changes no preference, so its handler takes just the track number and neither
        // calls the view nor asks for a redraw.
        buttons.child(ui::secondary_button(gui::ElementId("pref-sound-preview", i))
                .child(std::move(label))
                .on_click([track = preview.track](gui::ClickEvent const&, gui::Window&, gui::App&) { play_preview(track); }));
    }
    std::vector<gui::AnyElement> preview;
    preview.push_back(setting_row(t(text::LISTEN), t(text::LISTEN_DESC), std::move(buttons)));
    sections.push_back(section_card(t(text::PREVIEW), std::move(preview)));

    sections.push_back(note_text(t(text::SOUND_NOTE)));
    return sections;
}

// ---- Account ----

std::vector<gui::AnyElement> account_page(Preferences& view, Cx& cx)
{
    std::vector<gui::AnyElement> sections;
    gui::AnyElement control = gui::div();
    // Whether the view returns a profile decides between the two controls. The profile is used
    // while building the row, and the log-out handler goes back through the view instead of
    // holding on to it.
    if (auto profile = view.profile(cx.app())) {
        control = gui::div()
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(10)
                      .child(hub::account_identity_row(*profile, 24, cx.app()).id("account-identity"))
                      .child(ui::button("account-log-out", true)
                              .child(t(text::LOG_OUT))
                              .on_click(on(cx, [](Preferences& self, gui::Window&, Cx& cx) { self.log_out(cx); })));
    } else {
        // Signing in is raised as a window action, so this button needs neither the view nor any
        // login steps of its own.
        control = ui::button("account-log-in-pref", false)
                      .child(ui::icon(ui::Icon::SignIn, 14, theme::color(8)))
                      .child(t(text::LOG_IN))
                      .on_click([](gui::ClickEvent const&, gui::Window& window, gui::App&) { window.dispatch_action(workspace::OpenLogin {}); });
    }
    std::vector<gui::AnyElement> account;
    account.push_back(setting_row(t(text::PROFILE), t(text::PROFILE_DESC), std::move(control)));
    sections.push_back(section_card(t(text::X_ACCOUNT), std::move(account)));

    std::vector<gui::AnyElement> sharing;
    // These rows are for reading: their controls are plain pills with no handler, and the labels
    // are muted to match.
    sharing.push_back(quiet_setting_row(t(text::WHAT_LEAVES), t(text::WHAT_LEAVES_DESC), pill(t(text::DAILY_TOTALS))));
    sharing.push_back(quiet_setting_row(t(text::WHEN), t(text::WHEN_DESC), pill(t(text::SIGNED_IN_ONLY))));
    sharing.push_back(quiet_setting_row(t(text::SIGN_IN_TOKEN), t(text::SIGN_IN_TOKEN_DESC), pill(t(text::KEYRING))));
    sections.push_back(section_card(t(text::SHARING), std::move(sharing)));
    return sections;
}

// ---- Keyboard ----

gui::AnyElement key_chip(std::string_view keystrokes)
{
    // The fallbacks go with the family so that key symbols missing from the monospaced font can
    // still be drawn.
    auto mono = theme::mono_font(false);
    return gui::div()
        .flex()
        .items_center()
        .h(24)
        .px(8)
        .bg(theme::pair(0x262420, 0xF9F6F1))
        .border(1)
        .border_color(hairline())
        .rounded(12 / 1.13f)
        .font_family(mono.family)
        .font_fallbacks(mono.fallbacks)
        .text_size(note_size())
        .text_color(theme::pair(0xF8F5F1, 0x1A150F))
        .child(ui::keystroke_label(keystrokes));
}

std::vector<gui::AnyElement> keyboard_page()
{
    std::vector<gui::AnyElement> sections;
    // Groups 0 to 5 become one card each, in that order, and a binding with a higher group number
    // would appear on no card. A group without shortcuts still gets its heading and an empty card.
    for (std::uint8_t group = 0; group < 6; ++group) {
        std::vector<gui::AnyElement> rows;
        ShortcutList list(group);
        // The list is a cursor over the key table, so each group needs a new one; next() returns
        // an empty optional once the table is used up.
        while (auto shortcut = list.next()) {
            auto chips = gui::div().flex().flex_row().items_center().gap(4);
            for (auto keys : shortcut->keystrokes)
                chips.child(key_chip(keys));
            rows.push_back(setting_row(shortcut->label, shortcut->description, std::move(chips)));
        }
        sections.push_back(section_card(i18n::group_heading(group), std::move(rows)));
    }
    return sections;
}

// ---- About ----


std::vector<gui::AnyElement> about_page(Cx& cx)
{
    // The status global may not be set yet. That case is shown as a check in progress, so the code
    // below has a state to work with.
    auto const* status = cx.app().try_global<update::Status>();
    update::UpdateState state = status ? status->state : update::UpdateState(update::Checking {});
    // Unavailable is also what marks a development build here, so the channel row and the updates
    // row cannot disagree.
    bool development = std::holds_alternative<update::Unavailable>(state);

    std::vector<gui::AnyElement> rows;
    rows.push_back(setting_row(t(text::VERSION), "", pill(update::VERSION)));
    rows.push_back(setting_row(t(text::CHANNEL), t(development ? text::DEVELOPMENT_DESC : text::RELEASE_DESC), pill(t(development ? text::DEVELOPMENT : text::RELEASE))));

    std::string description;
    gui::AnyElement control = gui::div();
    // The tests run over the alternatives of the state, and the final branch takes whatever is
    // left, which includes Checking. Each branch sets both the control and the description.
    if (auto const* off = std::get_if<update::Unavailable>(&state)) {
        control = pill(t(text::OFF));
        // The format string depends on the language and is known just at run time, hence
        // fmt::runtime. The compiler cannot check it, and a translation with a malformed
        // placeholder would throw while the page is being built.
        description = fmt::format(fmt::runtime(i18n::pick(text::NEVER_UPDATES)), off->reason);
    } else if (auto const* checked = std::get_if<update::Checked>(&state)) {
        control = pill(t(text::UP_TO_DATE));
        auto now = base::clock().now();
        // A clock that reads earlier than the check counts as zero seconds, so the elapsed time is
        // never negative.
        auto elapsed = now > checked->at ? std::chrono::duration_cast<std::chrono::seconds>(now - checked->at) : std::chrono::seconds(0);
        description = checked_description(elapsed);
    } else if (auto const* failed = std::get_if<update::Failed>(&state)) {
        control = pill(t(text::CHECK_FAILED));
        description = failed->text;
    } else if (std::holds_alternative<update::Found>(state)) {
        // Found can be reported while the Ready global is absent; update_offer accepts a null
        // pointer and then returns the general restart wording.
        auto offer = update_offer(cx.app().try_global<update::Ready>());
        control = ui::button("pref-update", false)
                      .child(std::move(offer.button))
                      .on_click([](gui::ClickEvent const&, gui::Window&, gui::App& app) { update::restart_into_update(app); });
        description = std::move(offer.description);
    } else {
        control = pill(t(text::CHECKING));
        description = t(text::CHECKING_DESC);
    }
    rows.push_back(setting_row(t(text::UPDATES), description, std::move(control)));
    std::vector<gui::AnyElement> sections;
    sections.push_back(section_card("TarvelCode", std::move(rows)));
    return sections;
}

}

// ---- shared pieces ----

UpdateOffer update_offer(update::Ready const* ready)
{
    // A null ready gives a null action, and each test below checks for that before looking inside.
    // Both that case and an action of another kind end at the plain restart text.
    auto const* action = ready ? &ready->action : nullptr;
    if (action && std::holds_alternative<update::OpenDownloadPage>(*action))
        return { t(text::OPEN_DOWNLOAD), t(text::OPEN_DOWNLOAD_DESC) };
    // Replacing an AppImage keeps a rollback file, and the text names it. Just the file name is
    // shown, not its whole path.
    if (auto const* replace = action ? std::get_if<update::ReplaceAppImage>(action) : nullptr)
        return { t(text::RESTART_TO_UPDATE), fmt::format(fmt::runtime(i18n::pick(text::RESTART_KEEPS_DESC)), update::rollback_path(replace->target).filename().string()) };
    return { t(text::RESTART_TO_UPDATE), t(text::RESTART_DESC) };
}

std::optional<base::json::Value> settings_number(float value)
{
    // JSON has no way to write NaN or infinity, so such a value yields nothing.
    if (!std::isfinite(value))
        return std::nullopt;
    // Through the shortest decimal, so 13.3 is written as 13.3 and not as its double widening.
    return base::json::Value(std::stod(shortest_decimal(value)));
}

// FLT_EPSILON, about 0.00000012, absorbs rounding from storing and reloading the fraction. A width
// of 0.361 is still not taken for 0.36.
bool card_width_selected(float width, float fraction) { return std::fabs(width - fraction) < FLT_EPSILON; }

std::string connected_detail(ToolRecord const& entry)
{
    // The order matters: a tool that picks up new hooks by itself gets the short text even if
    // trust is not given, then missing trust is mentioned, and a restart is advised last. The
    // entry must have an adapter, since it is used without a test.
    if (entry.adapter->picks_up_new_hooks())
        return std::string(i18n::pick(text::CLI_CONNECTED_DETAIL));
    if (!entry.hooks_trusted)
        return fmt::format(fmt::runtime(i18n::cli_connected_trust_detail()), game::connect::short_name(entry.adapter->display_name()));
    return std::string(i18n::pick(text::CLI_CONNECTED_RESTART_DETAIL));
}

CliState cli_state(ToolRecord const& entry)
{
    // Wired hooks are tested before detection, so a wired tool counts as connected or awaiting
    // trust even when its program is not found. The trust flag has no influence until the hooks
    // are wired.
    if (entry.hooks_wired)
        return entry.hooks_trusted ? CliState::Connected : CliState::NeedsTrust;
    if (entry.detected)
        return CliState::Installed;
    return CliState::Missing;
}

void play_preview(std::uint8_t track)
{
    if (track == TOOL_HITS_TRACK)
        sound::play_effects_preview();
    else
        sound::play_music_preview(track);
}

std::string checked_description(std::chrono::seconds elapsed)
{
    // Whole minutes are passed on, rounded down: 59 seconds is just now, while 60 and 119 both
    // give 1. A negative time would also stop here and never reach the unsigned cast.
    if (elapsed.count() < 60)
        return std::string(i18n::pick(text::CHECKED_JUST_NOW));
    return i18n::update_checked_label(std::uint64_t(elapsed.count() / 60));
}

std::optional<Shortcut> ShortcutList::next()
{
    auto const& table = keymap::KEY_BINDINGS;
    while (m_position < table.size()) {
        // The position moves on before the filter, so a skipped entry is not looked at again and
        // the next call continues after the one returned. After the end, further calls keep
        // returning nothing.
        auto const& entry = table[m_position++];
        // Alternate bindings get no row of their own.
        if (entry.group != m_group || entry.alternate)
            continue;
        Shortcut shortcut;
        shortcut.label = std::string(entry.label());
        shortcut.keystrokes = keymap::keystrokes_for(entry);
        shortcut.description = std::string(context_description(entry.context));
        // The table is searched again from its start, alternates included, for a binding with the
        // same group and label that has a terminal form. The first match replaces the context
        // description, so the row tells which keys to use in the terminal.
        for (auto const& other : table) {
            auto form = keymap::terminal_keystrokes(other);
            if (other.group == entry.group && other.label == entry.label && !form.empty()) {
                shortcut.description = fmt::format(fmt::runtime(i18n::pick(text::IN_TERMINAL_USE)), ui::keystroke_label(form));
                break;
            }
        }
        return shortcut;
    }
    return std::nullopt;
}

std::string_view context_description(std::optional<std::string_view> context)
{
    // No context and a context not listed here both give an empty text, and label_column then
    // leaves out the description line.
    if (!context)
        return {};
    if (*context == "Terminal")
        return i18n::pick(text::IN_TERMINAL);
    if (*context == "Switcher")
        return i18n::pick(text::IN_SWITCHER);
    if (*context == "Reader")
        return i18n::pick(text::IN_READER);
    if (*context == "FileTree")
        return i18n::pick(text::IN_FILE_TREE);
    return {};
}

gui::AnyElement render_setting_row(Preferences& view, PrefField field, std::string const& value, std::string_view placeholder, bool masked, Cx& cx)
{
    float font = settings::global().ui_font.size;
    // The view holds one edit at a time, and the row whose field equals it draws the input box in
    // place of the text and button. The comparison covers kind and provider, so editing the name
    // of one provider does not open the same field of another.
    if (auto const& edit = view.edit(); edit && edit->field == field) {
        auto box = gui::div();
        box.flex()
            .items_center()
            .w(240)
            .h(28)
            .px(8)
            .bg(theme::color(2))
            .border(1)
            .border_color(theme::color(25))
            .rounded(12 / 1.13f)
            .shadow(theme::shadow(9))
            .text_color(theme::color(4));
        if (masked) {
            auto mono = theme::mono_font(false);
            box.font_family(mono.family).font_fallbacks(mono.fallbacks);
        }
        // The input belongs to the view's edit state and is merely placed here, so the typed text
        // survives when the row is built again.
        box.child(gui::AnyElement(edit->input));
        return box;
    }
    bool empty = value.empty();
    // An empty value shows the placeholder in a different colour. The width limit equals that of
    // the input box, and longer text is cut short. The value is drawn as the caller passes it,
    // masked or not.
    auto shown = gui::div().max_w(240).truncate().text_color(theme::color(empty ? 14 : 13)).child(empty ? std::string(placeholder) : value);
    // The id contains the field's debug form, such as pref-edit-UiFont, which keeps the buttons of
    // different fields and providers apart.
    auto button = ui::bordered_button("pref-edit-" + debug_form(field));
    button.h(24).px(8).text_size(font * 0.75f).child(std::string(i18n::pick(masked ? text::REPLACE : text::EDIT)));
    // A masked field is replaced, not edited: the input starts empty, so the stored value is not
    // put into it.
    std::string initial = masked ? std::string() : value;
    // The handler owns copies of the field and the initial text, because the references passed to
    // this function may be gone by the time of the click.
    button.on_click(cx.listener([field, initial, masked](Preferences& self, gui::ClickEvent const&, gui::Window& window, Cx& cx) {
        self.start_edit(field, initial, masked, window, cx);
    }));
    return gui::div().flex().flex_row().items_center().gap(8).child(std::move(shown)).child(std::move(button));
}

std::vector<gui::AnyElement> render_preferences_panel(Preferences& view, gui::Window& window, Cx& cx)
{
    // These numbers are the view's page numbers, so reordering pages means changing both sides.
    // Page 5 is drawn by render_agents_section, and 8 or anything above it opens About.
    switch (view.page()) {
    case 0:
        return general_page(window, cx);
    case 1:
        return appearance_page(view, window, cx);
    case 2:
        return terminal_page(view, window, cx);
    case 3:
        return game_view_page(view, window, cx);
    case 4:
        return sound_page(window, cx);
    case 5:
        return render_agents_section(view, window, cx);
    case 6:
        return account_page(view, cx);
    case 7:
        return keyboard_page();
    default:
        return about_page(cx);
    }
}

}
