/*
 * Builds the settings overlay and carries out its controls: render draws the scrim, the navigation
 * column and the current page's sections, and the handlers change the view's state, write it out
 * and ask for a redraw. At most one inline edit is open at a time; start_edit ties an input to a
 * field, and commit_field sends its text either to settings.json or to the provider commit
 * methods. Provider and swarm changes go into m_config first and reach disk through
 * report_config_save, which also sets or clears the error line. Closing takes two stages:
 * begin_close starts the fade, and render emits Closed after the fade has ended.
 */
#include "app/preferences/preferences.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/game/game.h"
#include "app/preferences/controls.h"
#include "app/preferences/pages.h"
#include "app/preferences/prefs.h"
#include "app/preferences/texts.h"
#include "app/shell/settings.h"
#include "sound/engine.h"
#include "app/kit/theme.h"
#include "app/kit/toast.h"
#include "app/kit/icon.h"
#include "app/kit/widgets.h"
#include "app/workspace/workspace.h"
#include "base/utf8.h"
#include "gui/div.h"
#include "hive/paths.h"
#include "hive/queen.h"
#include "texts/messages.h"

namespace preferences {

namespace fs = std::filesystem;
using Cx = Preferences::Cx;

namespace {

// Indexed like i18n::PREFERENCE_PAGES and m_page, so the order must match the page order. A
// missing entry would still compile and leave a zero icon at the end.
constexpr ui::Icon PAGE_ICONS[PAGE_COUNT] = {
    ui::Icon::Sliders, ui::Icon::Palette, ui::Icon::Terminal, ui::Icon::Gauge, ui::Icon::Volume,
    ui::Icon::Bot, ui::Icon::User, ui::Icon::Keyboard, ui::Icon::Info,
};

// The pattern depends on the language in force, so fmt cannot check it at compile time. A pattern
// that asks for more than this one value throws at run time.
std::string format_text(i18n::Message const& message, std::string_view value)
{
    return fmt::format(fmt::runtime(i18n::pick(message)), value);
}

// Counts UTF-8 code points by skipping continuation bytes (binary 10xxxxxx): "é" is 0xC3 0xA9, and
// only the first byte counts, giving 1.
size_t char_count(std::string_view text)
{
    size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

// Shared by on_connect_cli and install_skill_and_hook, so both wire the hook to the same path.
fs::path hook_executable() { return hive::data_dir() / "bin" / "quorbs"; }

// Maps cleared text to no value, which write_setting takes as removing the key instead of storing
// an empty string.
std::optional<base::json::Value> text_or_removed(std::string const& text)
{
    if (text.empty())
        return std::nullopt;
    return base::json::Value(text);
}

}

gui::Entity<Preferences> Preferences::create(float card_width, std::optional<gui::Entity<hub::Hub>> hub, gui::App& app)
{
    return app.new_entity<Preferences>([&](Cx& cx) {
        Preferences p;
        p.m_focus = cx.focus_handle();
        auto adapters = hive::cli::adapters();
        // Bounded by both lengths: adapters past the last slot are left out, and a slot without an
        // adapter keeps its null pointer, which on_connect_cli checks for.
        for (size_t i = 0; i < p.m_clis.size() && i < adapters.size(); ++i) {
            auto const* adapter = adapters[i];
            bool wired = adapter->hooks_wired();
            // Trust is asked only of a wired tool; an unwired one is recorded as trusted, so
            // hooks_trusted means something only together with hooks_wired.
            p.m_clis[i] = { adapter, adapter->detected(), wired, !wired || adapter->hooks_trusted() };
        }
        p.m_config = hive::config::load_config();
        p.m_hub = std::move(hub);
        p.m_card_width = card_width;
        p.m_ramp.open_at(cx.now());
        return p;
    });
}

// ---- the frame ----

gui::AnyElement Preferences::render(gui::Window& window, Cx& cx)
{
    auto progress = m_ramp.progress(window, cx.reduce_motion());
    // No progress means there is nothing left to draw. Render may run again in this state, so
    // m_closed_sent lets Closed go out once, and the defer keeps the emit out of the render pass
    // itself. The event carries the last card width.
    if (!progress) {
        if (!m_closed_sent) {
            m_closed_sent = true;
            cx.defer([](Preferences& self, Cx& cx) { cx.emit(PreferencesEvent { PreferencesEvent::Kind::Closed, self.m_card_width }); });
        }
        return gui::div();
    }
    float p = progress->value;
    float font = settings::global().ui_font.size;

    auto nav = gui::div();
    nav.flex()
        .flex_col()
        .flex_none()
        .w(200)
        .gap(2)
        .p(8)
        .bg(theme::color(0))
        .rounded_tl(26 / 1.13f)
        .rounded_bl(26 / 1.13f)
        .border_r(1)
        .border_color(hairline())
        .child(gui::div()
                .flex()
                .items_center()
                .h(32)
                .px(8)
                .mb(4)
                .text_size(font)
                .font_weight(strong_weight())
                .text_color(theme::color(4))
                .child(std::string(i18n::pick(text::SETTINGS))));
    for (std::uint8_t i = 0; i < PAGE_COUNT; ++i) {
        bool selected = i == m_page;
        nav.child(ui::control_button(gui::ElementId("pref-nav", i), selected, window)
                .flex_none()
                .child(ui::icon(PAGE_ICONS[i], 14, theme::color(selected ? 4 : 15)))
                .child(std::string(i18n::PREFERENCE_PAGES[i].title()))
                .on_click(cx.listener([i](Preferences& self, gui::ClickEvent const&, gui::Window& window, Cx& cx) {
                    // Read before select_page, which clears m_edit; afterwards there would be no
                    // sign that an input had been open.
                    bool editing = self.m_edit.has_value();
                    self.select_page(i, cx);
                    // The input held the focus; the panel takes it back for its keys.
                    if (editing)
                        window.focus(self.m_focus);
                })));
    }

    auto const& page = i18n::PREFERENCE_PAGES[m_page];
    auto body = gui::div();
    // The page number is part of the id, so state kept under an element id, such as the scroll
    // offset, is not shared between pages.
    body.id(gui::ElementId("pref-body", m_page))
        .flex()
        .flex_col()
        .flex_grow(1)
        .min_h(0)
        .overflow_y_scroll()
        .gap(20)
        .p(24)
        .child(gui::div()
                .flex()
                .flex_col()
                .gap(4)
                .pb(4)
                .child(gui::div().text_size(font).font_weight(strong_weight()).text_color(theme::color(4)).child(std::string(page.title())))
                .child(gui::div().text_size(font * 0.875f).text_color(theme::color(13)).child(std::string(page.description()))));
    if (m_settings_error)
        body.child(gui::div().text_size(font * 0.75f).text_color(theme::rgb_to_hsla(0xDC2627)).child(*m_settings_error));
    for (auto& section : render_preferences_panel(*this, window, cx))
        body.child(std::move(section));

    auto close_button = ui::icon_button("pref-close", ui::Icon::Close, 15, window);
    close_button.on_click(cx.listener([](Preferences& self, gui::ClickEvent const&, gui::Window&, Cx& cx) { self.begin_close(cx); }));
    // The close button is a sibling of the scrolling body, placed absolutely over it, so it stays
    // in the corner while the page scrolls.
    auto content = gui::div()
                       .relative()
                       .flex()
                       .flex_col()
                       .flex_grow(1)
                       .flex_shrink(1)
                       .min_w(0)
                       .child(std::move(body))
                       .child(gui::div().absolute().top(12).right(12).child(std::move(close_button)));

    auto panel = gui::div();
    panel.id("preferences")
        .key_context("Preferences")
        .track_focus(m_focus)
        .on_key_down(cx.listener(&Preferences::on_window_key))
        .flex()
        .flex_row()
        .w(920)
        .max_w(gui::relative(1))
        .h(gui::relative(0.82f))
        .text_size(font * 0.875f)
        .text_color(theme::color(13))
        .opacity(p);
    ui::panel_surface(panel, 2);
    // The panel slides up as it fades in: at p = 0.25 it sits 3 px low, at p = 1 it is in place.
    // The equal negative bottom margin keeps the outer height unchanged, so the centring does not
    // take back half of the shift.
    float d = (1 - p) * 4;
    if (d != 0)
        panel.mt(d).mb(-d);
    // A press inside the panel never reaches the scrim.
    panel.on_mouse_down(gui::MouseButton::Left, [](gui::MouseDownEvent const&, gui::Window&, gui::App& app) { app.stop_propagation(); });
    panel.child(std::move(nav)).child(std::move(content));

    // The scrim fills the overlay, centres the panel and closes on a left press. Its alpha follows
    // the fade: at p = 0.5 it is 0.275 in the dark theme and 0.14 in the light one.
    auto scrim = gui::div();
    scrim.id("pref-scrim")
        .absolute()
        .top(0)
        .left(0)
        .size_full()
        .flex()
        .items_center()
        .justify_center()
        .bg(theme::is_dark() ? theme::rgb_to_hsla(0x000000, 0.55f * p) : theme::rgb_to_hsla(0x1A150F, 0.28f * p))
        .on_mouse_down(gui::MouseButton::Left, cx.listener([](Preferences& self, gui::MouseDownEvent const&, gui::Window&, Cx& cx) { self.begin_close(cx); }))
        .child(std::move(panel));
    return scrim;
}

// An open edit is dropped unsaved, and the settings error goes with the page it was shown on. The
// modulo keeps m_page a valid index into the page tables: 9 becomes 0.
void Preferences::select_page(std::uint8_t page, Cx& cx)
{
    m_page = page % PAGE_COUNT;
    cancel_edit();
    m_settings_error.reset();
    cx.notify();
}

// Does nothing once closing has begun, so a second press or Escape cannot restart the fade. The
// notify brings on the render that advances it.
void Preferences::begin_close(Cx& cx)
{
    if (!m_ramp.shown || !m_ramp.opening)
        return;
    m_ramp.close_at(cx.now());
    cx.notify();
}

void Preferences::on_window_key(gui::KeyDownEvent const& event, gui::Window&, Cx& cx)
{
    // While an edit is open the keys belong to the input: Tab must not change the page, nor Escape
    // close the window.
    if (!m_ramp.shown || !m_ramp.opening || m_edit)
        return;
    auto const& key = event.keystroke.key;
    bool shift = event.keystroke.modifiers.shift;
    // Both directions wrap: up from page 0 leads to page 8, and down from page 8 to page 0.
    std::uint8_t previous = m_page == 0 ? PAGE_COUNT - 1 : m_page - 1;
    std::uint8_t next = m_page + 1 == PAGE_COUNT ? 0 : m_page + 1;
    if (key == "up" || (key == "tab" && shift))
        select_page(previous, cx);
    else if (key == "down" || key == "tab")
        select_page(next, cx);
    else if (key == "escape")
        begin_close(cx);
    else
        return;
    cx.stop_propagation();
}

// Writes no setting itself; the new width leaves through the CardWidth event, and the local copy
// is what the page shows as selected.
void Preferences::set_card_width(float width, Cx& cx)
{
    m_card_width = width;
    cx.emit(PreferencesEvent { PreferencesEvent::Kind::CardWidth, width });
    cx.notify();
}

void Preferences::write_setting(std::vector<std::string> const& key_path, std::optional<base::json::Value> value, gui::Window& window, Cx& cx)
{
    // The path runs from the outer key to the inner one, as in { "terminal", "font_family" }.
    // m_settings_error is handed over to receive a failure, which render shows under the page
    // header.
    settings::write_setting(m_settings_error, key_path, std::move(value), window.appearance(), cx.app());
    cx.notify();
}

// ---- inline edits ----

void Preferences::start_edit(PrefField field, std::string initial, bool masked, gui::Window& window, Cx& cx)
{
    auto input = workspace::field::Field::create(std::move(initial), window, cx.app());
    if (masked)
        input.update(cx, [](workspace::field::Field& f, gui::Context<workspace::field::Field>& fcx) {
            f.set_masked(true);
            fcx.notify();
        });
    auto subscription = cx.subscribe(input,
        [window_id = window.id()](Preferences& self, gui::Entity<workspace::field::Field> const& input, workspace::field::FieldEvent const& event, Cx& cx) {
            if (auto* window = cx.app().window(window_id))
                self.commit_field(input.id(), event, *window, cx);
        });
    // The previous edit ends unsaved before the new one takes its place. The subscription is
    // stored in the PrefEdit, so it lives just as long as the edit.
    cancel_edit();
    m_edit = PrefEdit { std::move(field), std::move(input), std::move(subscription) };
    cx.notify();
}

void Preferences::cancel_edit() { m_edit.reset(); }

// Ends the edit and writes its text, if the event has one. Events from an input that is no longer
// the current edit are ignored, which keeps a late event from writing into another field.
void Preferences::commit_field(gui::EntityId input, workspace::field::FieldEvent const& event, gui::Window& window, Cx& cx)
{
    if (!m_edit || m_edit->input.id() != input)
        return;
    // The edit is moved out and m_edit cleared before anything is written, so a further event from
    // this input fails the check above. The local copy keeps the input and its subscription alive
    // until this handler returns.
    auto edit = std::move(*m_edit);
    m_edit.reset();
    // An event without text ends the edit and writes nothing.
    if (event.text) {
        // Trimmed first, so text of spaces alone counts as empty in the cases below.
        auto text = std::string(base::trim(*event.text));
        switch (edit.field.kind) {
        case PrefField::Kind::UiFont:
            write_setting({ "ui_font_family" }, text_or_removed(text), window, cx);
            break;
        case PrefField::Kind::TerminalFont:
            write_setting({ "terminal", "font_family" }, text_or_removed(text), window, cx);
            break;
        // The shell is stored as an object: "/bin/zsh" becomes { "program": "/bin/zsh" }. Empty
        // text removes the whole "shell" key and not just "program".
        case PrefField::Kind::Shell: {
            std::optional<base::json::Value> value;
            if (!text.empty())
                value = base::json::Value { { "program", text } };
            write_setting({ "terminal", "shell" }, std::move(value), window, cx);
            break;
        }
        case PrefField::Kind::Key:
            // Clears the last success message first, so it cannot stand beside an error from this
            // attempt.
            m_notice_line.reset();
            commit_key(edit.field.provider, text);
            break;
        default:
            m_notice_line.reset();
            commit_provider_field(edit.field, text);
            break;
        }
    }
    // The input held the focus; without handing it back, on_window_key would get no more keys.
    window.focus(m_focus);
    cx.notify();
}

// Empty text means something different per field: a name or model keeps its old value and nothing
// is saved, a base URL is stored empty, and a small model becomes unset. An unknown provider id
// changes no entry, though the config is still saved.
void Preferences::commit_provider_field(PrefField const& field, std::string const& text)
{
    bool needs_text = field.kind == PrefField::Kind::Name || field.kind == PrefField::Kind::Model;
    if (needs_text && text.empty())
        return;
    auto it = std::find_if(m_config.providers.begin(), m_config.providers.end(), [&](auto const& p) { return p.id == field.provider; });
    if (it != m_config.providers.end()) {
        switch (field.kind) {
        case PrefField::Kind::Name:
            it->name = text;
            break;
        case PrefField::Kind::BaseUrl:
            it->base_url = text;
            break;
        case PrefField::Kind::Model:
            it->model = text;
            break;
        case PrefField::Kind::SmallModel:
            it->small_model = text.empty() ? std::nullopt : std::optional<std::string>(text);
            break;
        default:
            break;
        }
    }
    report_config_save();
}

void Preferences::commit_key(std::string const& id, std::string const& text)
{
    // Counted in characters and not bytes: seven are refused before anything is stored, eight
    // pass.
    if (char_count(text) < 8) {
        m_error_line = std::string(i18n::pick(text::BAD_KEY));
        return;
    }
    if (auto saved = hive::config::save_api_key(id, text); saved.is_error()) {
        m_error_line = saved.error();
        return;
    }
    // Runs after the key is on disk, so a failure here reports an error while the saved key stays.
    if (auto installed = install_skill_and_hook(); installed.is_error()) {
        m_error_line = installed.error();
        return;
    }
    m_error_line.reset();
    m_notice_line = std::string(i18n::pick(text::KEY_SAVED));
}

// ---- Terminal and Game View ----

void Preferences::on_reduce_motion(bool on, Cx& cx)
{
    update_prefs([on](state::Prefs& prefs) { prefs.reduce_motion = on; }, cx.app());
    cx.notify();
    // What is stored above is the user's own choice; what the app receives is the result of
    // wanted_reduce_motion.
    bool wanted = motion::wanted_reduce_motion(on);
    (void)motion::apply_reduce_motion_flag(on);
    // set_reduce_motion refreshes every window when the flag changes.
    cx.app().set_reduce_motion(wanted);
}

void Preferences::on_game_mode(std::uint8_t mode, Cx& cx)
{
    persist_and_apply(mode, cx.app());
    cx.notify();
}

void Preferences::on_connect_cli(size_t index, Cx& cx)
{
    // An index past the array or a slot without an adapter is ignored.
    if (index >= m_clis.size() || !m_clis[index].adapter)
        return;
    auto& entry = m_clis[index];
    std::string name(entry.adapter->display_name());
    std::string key = "hook-" + name;
    auto wired = entry.adapter->wire_hooks(hook_executable());
    if (wired.is_ok()) {
        // The record is updated before the toast is built, since connected_detail reads it. Trust
        // is asked again because the value from create was only assumed while the tool was
        // unwired.
        entry.hooks_wired = true;
        entry.hooks_trusted = entry.adapter->hooks_trusted();
        toast::show(cx.app(), toast::Toast::create(toast::Kind::Success, format_text(text::CLI_CONNECTED_TOAST, name)).detail(connected_detail(entry)).with_key(key));
    } else {
        toast::show(cx.app(), toast::Toast::create(toast::Kind::Error, format_text(text::CLI_CONNECT_FAILED, name)).detail(wired.error()).with_key(key));
    }
    cx.notify();
}

// ---- Quorbs ----

void Preferences::report_config_save()
{
    // Saves the whole config. Success clears the error line whatever had set it, so an earlier key
    // or install error disappears as well.
    auto saved = hive::config::save_config(m_config);
    if (saved.is_ok())
        m_error_line.reset();
    else
        m_error_line = format_text(text::CONFIG_SAVE_FAILED, saved.error());
}

void Preferences::on_select_provider(std::string const& id, Cx& cx)
{
    m_config.active = id;
    // Disarms the delete button, so a first click made for one provider cannot count towards
    // deleting another.
    m_delete_armed = false;
    m_notice_line.reset();
    report_config_save();
    cancel_edit();
    cx.notify();
}

void Preferences::on_add_provider(hive::config::Wire wire, Cx& cx)
{
    std::uint64_t n = 1;
    auto taken = [&](std::string const& id) { return std::any_of(m_config.providers.begin(), m_config.providers.end(), [&](auto const& p) { return p.id == id; }); };
    // Takes the lowest free number: with custom-1 and custom-3 present, the new id is custom-2.
    // Ids must be unique because the other handlers find a provider by id alone.
    while (taken(fmt::format("custom-{}", n)))
        ++n;
    hive::config::Provider provider;
    provider.id = fmt::format("custom-{}", n);
    provider.name = format_text(text::CUSTOM_NAME, std::to_string(n));
    provider.wire = wire;
    m_config.providers.push_back(provider);
    m_config.active = provider.id;
    m_delete_armed = false;
    m_notice_line.reset();
    report_config_save();
    cancel_edit();
    cx.notify();
}

void Preferences::on_swarm_step(SwarmStep step, Cx& cx)
{
    auto& turns = m_config.max_turns;
    auto& parallel = m_config.parallel;
    switch (step) {
    case SwarmStep::TurnsDown:
        // The check before subtracting keeps the unsigned value from wrapping below zero, and max
        // holds the floor of 10: 25 gives 15, while 12 gives 2 and is raised to 10.
        turns = std::max<std::uint32_t>(turns >= 10 ? turns - 10 : 0, 10);
        break;
    case SwarmStep::TurnsUp:
        turns += 10;
        break;
    case SwarmStep::ParallelDown:
        // Same pattern with a floor of 1: 3 gives 2, and 1 gives 0 and is raised back to 1.
        parallel = std::max<std::uint64_t>(parallel >= 1 ? parallel - 1 : 0, 1);
        break;
    case SwarmStep::ParallelUp:
        parallel += 1;
        break;
    }
    report_config_save();
    cx.notify();
}

void Preferences::on_install_skill(Cx& cx)
{
    if (auto installed = install_skill_and_hook(); installed.is_error()) {
        m_error_line = installed.error();
    } else {
        m_error_line.reset();
        m_notice_line = std::string(i18n::pick(text::INSTALLED_NOTICE));
    }
    cx.notify();
}

void Preferences::on_wire_choice(std::string const& id, hive::config::Wire wire, Cx& cx)
{
    auto it = std::find_if(m_config.providers.begin(), m_config.providers.end(), [&](auto const& p) { return p.id == id; });
    if (it != m_config.providers.end())
        it->wire = wire;
    report_config_save();
    cx.notify();
}

// Needs two clicks: the first only arms the button and closes any open edit, the second deletes.
void Preferences::on_delete_provider(Cx& cx)
{
    if (!m_delete_armed) {
        m_delete_armed = true;
        cancel_edit();
        cx.notify();
        return;
    }
    // A copy, because m_config.active is reassigned below. Presets are never erased; the first
    // remaining provider becomes active, or the id is left empty when none remains.
    auto const active = m_config.active;
    std::erase_if(m_config.providers, [&](auto const& p) { return !p.preset && p.id == active; });
    m_config.active = m_config.providers.empty() ? std::string() : m_config.providers.front().id;
    m_delete_armed = false;
    report_config_save();
    cancel_edit();
    cx.notify();
}

// ---- Account ----

bool Preferences::signed_in(gui::App& app) const { return m_hub && m_hub->read(app).is_signed_in(); }

std::optional<account::Profile> Preferences::profile(gui::App& app) const
{
    if (!signed_in(app))
        return std::nullopt;
    // Signed in but without a loaded profile gives an empty Profile, so that no value means signed
    // out and nothing else.
    return m_hub->read(app).state().profile.value_or(account::Profile {});
}

void Preferences::log_out(Cx& cx)
{
    if (m_hub)
        m_hub->update(cx, [](hub::Hub& hub, gui::Context<hub::Hub>& hcx) { hub.sign_out(hcx); });
    cx.notify();
}

// ---- free handlers ----

void on_language(std::optional<std::string_view> code, gui::App& app)
{
    // The language is switched before the refresh, so the redrawn windows already pick the new
    // texts. No code is stored as no value.
    i18n::set_language(code);
    update_prefs([&](state::Prefs& prefs) { prefs.lang = code ? std::optional<std::string>(std::string(*code)) : std::nullopt; }, app);
    app.refresh_windows();
}

void persist_and_apply(std::uint8_t mode, gui::App& app)
{
    // The modulo keeps the cast within five modes: 4 stays 4, 5 becomes 0.
    game::store_game_mode(static_cast<state::GameMode>(mode % 5));
    app.refresh_windows();
}

// Stops at the first failure. The skill goes first, so when it fails the hook is left alone, but
// when the hook fails the skill stays installed.
base::Status install_skill_and_hook()
{
    if (auto skill = hive::queen::install_skill(); skill.is_error())
        return skill.error_record();
    auto const* claude = hive::cli::adapter_by_id("claude");
    if (!claude)
        return base::err("no Claude Code adapter");
    if (auto wired = claude->wire_hooks(hook_executable()); wired.is_error())
        return wired.error_record();
    return base::ok();
}

// Shows the first and last four characters around four bullets: "abcdefghi" becomes
// "abcd••••fghi". The bullet count is fixed, so a long key does not show its length. Cuts are made
// at recorded character starts, which keeps multi-byte characters whole.
std::string masked_key(std::string_view key)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < key.size(); ++i)
        if ((static_cast<unsigned char>(key[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    size_t n = starts.size();
    // With eight characters or fewer the two ends would together reveal the whole key, so each
    // character becomes a bullet; an empty key gives an empty string.
    if (n < 9) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += "\u2022";
        return out;
    }
    return std::string(key.substr(0, starts[4])) + "\u2022\u2022\u2022\u2022" + std::string(key.substr(starts[n - 4]));
}

}
