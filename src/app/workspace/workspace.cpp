/*
 * Holds the main window's state and changes it on user actions, project events and background
 * replies. Operations that alter what is shown tend to follow one order: change the members, run
 * `sync_visibility` so projects, ranks and sound agree with them, save a snapshot, then notify for
 * a redraw. Terminals are addressed by a project index plus a terminal index, and the switcher
 * flattens those pairs into one list. Work that finishes later, such as the folder prompt, a
 * deferred focus or the background write, gets the workspace handed back to it when it runs.
 */
#include "app/workspace/workspace.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/chrome/chrome.h"
#include "sound/engine.h"
#include "app/shell/actions.h"
#include "app/terminal/label.h"
#include "app/kit/theme.h"
#include "base/utf8.h"
#include "gui/div.h"
#include "gui/prompt_look.h"
#include "gui/text_element.h"
#include "hive/paths.h"
#include "texts/i18n.h"

namespace workspace {

namespace fs = std::filesystem;
using Cx = gui::Context<Workspace>;

namespace {

// Stored as given, without a range check; `music_theme` and `snapshot` reduce it modulo 5 when
// they use it.
std::atomic<std::uint8_t> g_game_mode { 0 };

constexpr float SPRING_STIFFNESS = 2573.84f;
constexpr float SPRING_DAMPING = 101.466f;

// Starts at `value` with no velocity, so a restored card begins in its saved position instead of
// moving into it.
motion::Spring resting_spring(float value)
{
    auto s = motion::Spring::create(value, SPRING_STIFFNESS, SPRING_DAMPING);
    s.velocity = 0;
    s.mass = 1;
    s.rest_threshold = 0.001f;
    return s;
}

constexpr i18n::Message OPEN_PROJECT { "Open Project", "打开项目", "プロジェクトを開く" };

std::string_view open_project_text() { return i18n::pick(OPEN_PROJECT); }

// The in-window folder prompt's words in the language in force as it opens.
gui::PromptWords prompt_words()
{
    static constexpr i18n::Message OPEN { "Open", "打开", "開く" };
    static constexpr i18n::Message CANCEL { "Cancel", "取消", "キャンセル" };
    static constexpr i18n::Message NOT_A_FOLDER { "{} is not a folder", "{} 不是文件夹", "{} はフォルダではありません" };
    return { std::string(i18n::pick(OPEN)), std::string(i18n::pick(CANCEL)), std::string(i18n::pick(NOT_A_FOLDER)) };
}

// The window's own prompts in the program's appearance, asked as each is drawn.
gui::PromptLook prompt_look()
{
    gui::PromptLook look;
    // The dark theme keeps the defaults of `PromptLook`; the colours below replace them for the
    // light one.
    if (theme::is_dark())
        return look;
    look.scrim = gui::rgb(0x1a150f, 0.28f);
    look.panel = gui::rgb(0xfffdfb);
    look.border = gui::rgb(0x1a150f, 0.14f);
    look.text = gui::rgb(0x1a150f);
    look.detail = gui::rgb(0x766f65);
    look.field = gui::rgb(0xfcfaf6);
    look.field_border = gui::rgb(0x1a150f, 0.2f);
    look.selection = gui::rgb(0xffe8c2);
    look.button = gui::rgb(0xede6dc);
    look.button_hover = gui::rgb(0xded6c9);
    return look;
}

}

std::uint8_t current_game_mode() { return g_game_mode.load(); }
void set_current_game_mode(std::uint8_t mode) { g_game_mode.store(mode); }

std::uint8_t music_theme(std::uint8_t mode)
{
    // The modulo keeps any byte inside the table: mode 7 becomes index 2 and gives theme 1.
    static constexpr std::uint8_t themes[] = { 0, 3, 1, 2, 3 };
    return themes[mode % 5];
}

// Only `Remember` looks at the saved fold; the other two settings decide by themselves.
bool card_starts_open(state::Prefs const& prefs, bool card_folded)
{
    switch (prefs.card_start) {
    case state::CardStart::Open:
        return true;
    case state::CardStart::Folded:
        return false;
    case state::CardStart::Remember:
        break;
    }
    return !card_folded;
}

// An index past the end falls back to the last project: 7 saved with 3 open gives 2. The zero test
// comes first because `count - 1` would wrap around, and the comparison is made in 64 bits so the
// cast cannot cut off a large saved value.
size_t restored_active(state::Prefs const& prefs, std::uint64_t saved, size_t count)
{
    if (!prefs.restore_project || count == 0)
        return 0;
    return static_cast<size_t>(std::min<std::uint64_t>(saved, count - 1));
}

// `count_after` is the length once the project is gone. With active 2, closing 0 gives 1, the same
// project in its new place. Closing 2 itself keeps index 2, which now names the next project, or
// steps back to 1 if only two are left.
size_t active_after_close(size_t active, size_t closed, size_t count_after)
{
    if (count_after == 0)
        return 0;
    if (closed < active)
        return active - 1;
    return std::min(active, count_after - 1);
}

// Sizes are shares of the area less a margin of 12 on each side. For a left grip in an area 1024
// wide starting at 0, the room is 1000; a pointer at 512 wants 1024 - 12 - 512 = 500, so the share
// is 0.5. A pointer at 900 wants 112, which is raised to 360 and gives 0.36. A side the grip does
// not move keeps its current share.
state::CardRect resized_card(Grip grip, gui::Bounds area, gui::Point p, state::CardRect current)
{
    auto out = current;
    float x = area.origin.x, y = area.origin.y, w = area.size.width, h = area.size.height;
    if (grip == Grip::Left || grip == Grip::Corner) {
        // At least 1, so a tiny area cannot cause a division by zero. The minimum size gives way
        // to the room when the room is smaller, which keeps the share at or below 1.
        float room = std::max(w - 24, 1.0f);
        float wanted = x + w - 12 - p.x;
        out.w = std::min(1.0f, std::max(wanted, std::min(room, 360.0f)) / room);
    }
    if (grip == Grip::Bottom || grip == Grip::Corner) {
        float room = std::max(h - 24, 1.0f);
        float wanted = p.y - y - 12;
        out.h = std::min(1.0f, std::max(wanted, std::min(room, 220.0f)) / room);
    }
    return out;
}

Workspace create_root_view(gui::Window& window, Cx& cx) { return Workspace::create(window, cx); }

Workspace Workspace::create(gui::Window& window, Cx& cx)
{
    Workspace w;
    auto saved = state::load();

    // The mode has to be in place before the music theme is derived from it.
    set_current_game_mode(static_cast<std::uint8_t>(saved.game_mode));
    sound::set_music_theme(music_theme(current_game_mode()));
    cx.set_global<state::Prefs>(saved.prefs);
    sound::start_engine(saved.prefs.sound);
    sound::set_music_theme(music_theme(current_game_mode()));
    *w.m_window_active = window.is_window_active();
    sound::set_window_active(*w.m_window_active);

    w.m_card_state.card_open = card_starts_open(saved.prefs, saved.card_folded);
    // A start tab chosen in the preferences wins over the tab that was open at the last save.
    w.m_tab = saved.prefs.start_tab.value_or(saved.tab);

    theme::set_appearance(window.appearance());
    cx.set_global<gui::PromptLookSource>({ prompt_look, prompt_words });
    w.m_subscriptions.push_back(cx.app().observe_appearance([](gui::App& app, gui::WindowAppearance appearance) {
        if (theme::set_appearance(appearance))
            app.refresh_windows();
    }));

    w.m_hub = hub::Hub::create(cx.app(), hive::data_dir() / "account");
    w.m_ranks = ranks::Ranks::create(w.m_hub, cx.app());
    w.m_chip = hub::chip::Chip::create(w.m_hub, cx.app());
    // A sign-in ends on a network reply, outside any window event: find the window by its id.
    w.m_subscriptions.push_back(cx.observe(w.m_hub, [window_id = window.id()](Workspace& self, gui::Entity<hub::Hub> const& hub, Cx& cx) {
        // Hub changes arrive here for other reasons too, so the login is closed only while it is
        // shown and opening and the hub reports a sign-in.
        if (self.m_login.shown && self.m_login.opening && hub.read(cx).is_signed_in()) {
            if (auto* window = cx.app().window(window_id))
                self.close_modal(Modal::Login, *window, cx);
        }
        cx.notify();
    }));

    w.m_login_focus = cx.focus_handle();
    w.m_profile_focus = cx.focus_handle();
    w.m_login.start = w.m_profile.start = cx.now();
    w.m_toasts = cx.new_entity<toast::Layer>([] { return toast::Layer(); });
    w.m_focus = cx.focus_handle();

    w.m_card_state.card = saved.card;
    w.m_card_state.card_maximized = saved.card_maximized;
    w.m_previous_tab = w.m_tab;
    // The springs are seeded from `card_open` and `card_maximized`, so both must be restored
    // before this point.
    w.m_card_fold_spring = resting_spring(w.m_card_state.card_open ? 1.0f : 0.0f);
    w.m_card_max_spring = resting_spring(w.m_card_state.card_maximized ? 1.0f : 0.0f);
    w.m_card_state.card_switch_spring = resting_spring(1.0f);

    // A project whose folder is missing (a drive not mounted) is not opened but kept.
    std::uint64_t active = saved.active;
    // `saved.active` counts missing projects as well, so each one skipped before it moves the
    // index down. With A missing from A, B, C and 2 saved, `active` becomes 1, which is C in the
    // open list B, C. The comparison uses the untouched saved index, not the one being lowered.
    for (size_t i = 0; i < saved.projects.size(); ++i) {
        if (state::is_missing(saved.projects[i])) {
            w.m_missing_projects.push_back(saved.projects[i]);
            if (i < saved.active && active > 0)
                --active;
        } else {
            w.add_project(saved.projects[i], cx);
        }
    }
    w.m_active = restored_active(saved.prefs, active, w.m_projects.size());
    if (auto reason = state::unreadable()) {
        static constexpr i18n::Message text { "state.json cannot be read: it is left as it is and nothing is saved",
            "无法读取 state.json：文件保持原样，不会保存任何内容", "state.jsonを読み込めません：ファイルはそのままにし、何も保存しません" };
        toast::show(cx.app(), toast::Toast::create(toast::Kind::Error, std::string(i18n::pick(text))).detail(*reason).with_key("state-save"));
        // Counts as already shown, so a failed save that follows does not raise a second message
        // through `saved`.
        w.m_save_failure_shown = true;
    }
    // Until the dashboard has measured its floor the open card covers its stored share.
    w.m_card_cover = w.m_card_state.card_open ? w.m_card_state.card.w : 0.0f;

    // The desktop's close button quits as Quit does: it asks first while a program runs.
    window.set_close_request([](gui::Window& window, gui::App&) { return !window.dispatch_action(quorbs::Quit {}); });

    // The visibility pass updates the projects, which exist already.
    cx.defer([](Workspace& self, Cx& cx) {
        self.sync_visibility(cx);
        meadow::Meadow::collect_terminals(self, cx);
    });
    // `w` is returned by value, so the deferred work must not capture it; it reaches the workspace
    // through the weak handle. With the card folded or no project open, the workspace itself takes
    // the focus.
    window.defer([weak = cx.weak_entity()](gui::Window& window, gui::App& app) {
        weak.update(app, [&](Workspace& self, Cx& cx) {
            if (self.m_card_state.card_open && self.active_project())
                self.focus_active_terminal(window, cx);
            else
                window.focus(self.m_focus);
        });
    });
    return w;
}

// Appends without activating or saving, which is left to the caller; `open_project_result` relies
// on the new project being the last one. The subscriptions are stored because the callbacks must
// outlast this call.
void Workspace::add_project(state::ProjectState const& saved, Cx& cx)
{
    auto project = project::Project::create(saved, cx.app());
    m_subscriptions.push_back(cx.subscribe(project,
        [](Workspace& self, gui::Entity<project::Project> const&, project::ProjectEvent const& event, Cx& cx) { self.on_project_event(event, cx); }));
    m_subscriptions.push_back(cx.observe(project, [](Workspace&, gui::Entity<project::Project> const&, Cx& cx) { cx.notify(); }));
    m_projects.push_back(std::move(project));
    // Its terminals were made while it was built, before any event: they take the card's cover here.
    meadow::Meadow::collect_terminals(*this, cx);
}

void Workspace::on_project_event(project::ProjectEvent event, Cx& cx)
{
    if (event == project::ProjectEvent::OpenedFile) {
        // `show_tab` does its own visibility pass, save and redraw, so nothing further is needed
        // for this event.
        show_tab(state::Tab::Files, cx);
        return;
    }
    // A new terminal's meadow and game view start uncovered.
    meadow::Meadow::collect_terminals(*this, cx);
    save_state(cx);
    cx.notify();
}

bool Workspace::set_card_cover(float cover, Cx& cx)
{
    // An unchanged share ends here, which spares the walk over the terminals when the same value
    // is handed in again. A real change does not request a redraw; the result tells the caller
    // about it.
    if (std::abs(cover - m_card_cover) <= std::numeric_limits<float>::epsilon())
        return false;
    m_card_cover = cover;
    meadow::Meadow::collect_terminals(*this, cx);
    return true;
}

// Empty when no project is open, since `m_active` is then 0 with nothing behind it. An index out
// of range is treated the same way, so callers test the result instead of the index.
std::optional<gui::Entity<project::Project>> Workspace::active_project() const
{
    if (m_active < m_projects.size())
        return m_projects[m_active];
    return std::nullopt;
}

// ---- visibility and saving ----

void Workspace::sync_visibility(Cx& cx)
{
    // A maximized card hides the dashboard only while it is open; a folded one may keep its
    // maximized flag.
    bool covered = m_card_state.card_open && m_card_state.card_maximized;
    bool live = (m_tab == state::Tab::Game || m_tab == state::Tab::Quorbs) && !covered;
    // Every open project is told its state, not just the active one, so the project that was
    // visible before is switched off in the same pass.
    for (size_t i = 0; i < m_projects.size(); ++i) {
        bool visible = live && i == m_active;
        m_projects[i].update(cx, [&](project::Project& p, gui::Context<project::Project>& pcx) { p.set_visible(visible, pcx); });
    }
    bool has_terminal = false;
    if (auto project = active_project())
        has_terminal = project->read(cx).has_active_terminal();
    // The ranks view needs an active terminal too, so it stays hidden when the active project has
    // none.
    bool ranks_shown = m_tab == state::Tab::Ranks && !covered && has_terminal;
    m_ranks.update(cx, [&](ranks::Ranks& r, gui::Context<ranks::Ranks>& rcx) { r.set_visible(ranks_shown, rcx); });
    // Scene 0 applies when the dashboard is covered, another tab is shown or there is no active
    // terminal. Otherwise Game gives 1 and Quorbs gives 2.
    std::uint8_t scene = 0;
    if (live && has_terminal)
        scene = m_tab == state::Tab::Game ? 1 : 2;
    sound::set_sound_scene(scene);
}

state::State Workspace::snapshot(gui::App& app) const
{
    state::State s;
    for (auto const& project : m_projects)
        s.projects.push_back(project.read(app).snapshot());
    // Missing projects go after the open ones, so `m_active` still names the same project in the
    // combined list.
    s.projects.insert(s.projects.end(), m_missing_projects.begin(), m_missing_projects.end());
    s.active = m_active;
    // A card hidden by the ranks tab is saved as unfolded, because the user did not fold it.
    // Closed with the flag set gives false; closed without it gives true.
    s.card_folded = m_card_state.card_open ? false : !m_card_hidden_for_ranks;
    s.card = m_card_state.card;
    s.card_maximized = m_card_state.card_maximized;
    s.tab = m_tab;
    s.game_mode = static_cast<state::GameMode>(current_game_mode() % 5);
    auto* prefs = app.try_global<state::Prefs>();
    s.prefs = prefs ? *prefs : state::Prefs {};
    return s;
}

void Workspace::save_state(Cx& cx)
{
    // Written on the pool: a switch or a click never waits on the disk's flush. The write runs
    // even if the workspace goes first, and the quit writes whatever is still staged.
    state::stage(snapshot(cx.app()));
    cx.spawn_background([] { return state::write_staged(); },
          [](Workspace& self, std::optional<base::Status> status, Cx& cx) {
              // An empty result says nothing about success, so it neither shows a message nor
              // clears the failure flag.
              if (status)
                  self.saved(*status, cx);
          })
        .detach();
}

void Workspace::saved(base::Status const& status, Cx& cx)
{
    if (status.is_ok()) {
        // Clearing the flag lets a later failure be shown again after saving has worked in
        // between.
        m_save_failure_shown = false;
    } else if (!m_save_failure_shown) {
        // Shown once; saves go on failing quietly (and logged) until one works.
        static constexpr i18n::Message text { "Could not save state.json", "无法保存 state.json", "state.jsonを保存できません" };
        toast::show(cx.app(), toast::Toast::create(toast::Kind::Error, std::string(i18n::pick(text))).detail(status.error()).with_key("state-save"));
        m_save_failure_shown = true;
    }
}

// ---- projects ----

void Workspace::open_project(gui::Window& window, Cx& cx)
{
    // The prompt starts in the active project's folder, else in the home folder, else at the root.
    auto start = active_project() ? active_project()->read(cx).root() : hive::home_dir().value_or(fs::path("/"));
    window.prompt_for_folder(std::string(open_project_text()), start,
        [weak = cx.weak_entity()](std::optional<fs::path> path, gui::Window& window, gui::App& app) {
            // No path, or an empty one, changes nothing.
            if (!path || path->empty())
                return;
            weak.update(app, [&](Workspace& self, Cx& cx) { self.open_project_result(*path, window, cx); });
        });
}

void Workspace::open_project_result(fs::path const& path, gui::Window& window, Cx& cx)
{
    // A folder that is already open is activated instead of being added a second time.
    for (size_t i = 0; i < m_projects.size(); ++i) {
        if (path_eq(m_projects[i].read(cx).root(), path)) {
            activate_project(i, window, cx);
            return;
        }
    }
    // A missing project whose folder was chosen comes back with its terminals.
    for (size_t i = 0; i < m_missing_projects.size(); ++i) {
        if (path_eq(m_missing_projects[i].root, path)) {
            // Copied before the erase, since the element is destroyed by it. When the call comes
            // from `open_missing_project`, `path` refers into this same list, so it must not be
            // read after the erase either.
            auto saved = m_missing_projects[i];
            m_missing_projects.erase(m_missing_projects.begin() + static_cast<std::ptrdiff_t>(i));
            add_project(saved, cx);
            activate_project(m_projects.size() - 1, window, cx);
            return;
        }
    }
    state::ProjectState fresh;
    fresh.root = path;
    add_project(fresh, cx);
    activate_project(m_projects.size() - 1, window, cx);
}

void Workspace::open_missing_project(size_t index, gui::Window& window, Cx& cx)
{
    // The folder is tested again at this moment, as it may have come back since the start. The
    // rest goes through `open_project_result`, which finds the saved entry by its path and takes
    // it off the missing list.
    if (index >= m_missing_projects.size() || state::is_missing(m_missing_projects[index]))
        return;
    open_project_result(m_missing_projects[index].root, window, cx);
}

void Workspace::remove_missing_project(size_t index, Cx& cx)
{
    if (index >= m_missing_projects.size())
        return;
    m_missing_projects.erase(m_missing_projects.begin() + static_cast<std::ptrdiff_t>(index));
    save_state(cx);
    cx.notify();
}

// Takes the index unchecked: one past the end leaves no active project, which `active_project`
// reports as empty. The index is set first because focus, visibility and the snapshot all read it.
void Workspace::activate_project(size_t index, gui::Window& window, Cx& cx)
{
    m_active = index;
    if (index < m_projects.size()) {
        m_projects[index].update(cx, [](project::Project& p, gui::Context<project::Project>& pcx) { project::project_refresh(p, pcx); });
        if (m_card_state.card_open)
            focus_active_terminal(window, cx);
    }
    sync_visibility(cx);
    save_state(cx);
    cx.notify();
}

void Workspace::close_project(size_t index, Cx& cx)
{
    if (index >= m_projects.size())
        return;
    // This copy of the handle keeps the project reachable after the erase. It has to be hidden by
    // hand, because `sync_visibility` updates only projects still in the list.
    auto removed = m_projects[index];
    m_projects.erase(m_projects.begin() + static_cast<std::ptrdiff_t>(index));
    removed.update(cx, [](project::Project& p, gui::Context<project::Project>& pcx) { p.set_visible(false, pcx); });
    m_active = active_after_close(m_active, index, m_projects.size());
    sync_visibility(cx);
    save_state(cx);
    cx.notify();
}

void Workspace::move_project(size_t from, size_t to, Cx& cx)
{
    if (from == to || from >= m_projects.size() || to >= m_projects.size())
        return;
    // The active project is remembered by id, since its index can change even when another project
    // is the one moved.
    std::optional<gui::EntityId> active;
    if (m_active < m_projects.size())
        active = m_projects[m_active].id();
    auto moved = m_projects[from];
    m_projects.erase(m_projects.begin() + static_cast<std::ptrdiff_t>(from));
    // `to` is the position in the finished list. Moving 0 to 2 in A, B, C, D leaves B, C, D after
    // the erase, and the insert gives B, C, A, D. For the last position this inserts at the end.
    m_projects.insert(m_projects.begin() + static_cast<std::ptrdiff_t>(to), moved);
    if (active) {
        for (size_t i = 0; i < m_projects.size(); ++i) {
            if (m_projects[i].id() == *active)
                m_active = i;
        }
    }
    save_state(cx);
    cx.notify();
}

gui::Entity<preferences::Preferences> Workspace::open_preferences(gui::Window& window, Cx& cx)
{
    // One preferences view exists at a time; asking again just focuses it.
    if (m_preferences) {
        window.focus(m_preferences->read(cx).focus_handle());
        return *m_preferences;
    }
    auto prefs = preferences::Preferences::create(m_card_state.card.w, m_hub, cx.app());
    m_subscriptions.push_back(cx.subscribe(prefs,
        [window_id = window.id()](Workspace& self, gui::Entity<preferences::Preferences> const& view, preferences::PreferencesEvent const& e, Cx& cx) {
            using Kind = preferences::PreferencesEvent::Kind;
            if (e.kind == Kind::CardWidth) {
                self.m_card_state.card.w = view.read(cx).card_width();
                self.save_state(cx);
            } else if (e.kind == Kind::Closed) {
                // Dropping the view makes the next call build a new one from the card width of
                // that time. The window is looked up by id because this event does not carry one.
                self.m_preferences.reset();
                auto* window = cx.app().window(window_id);
                if (window && self.m_card_state.card_open && self.active_project())
                    self.focus_active_terminal(*window, cx);
            }
            cx.notify();
        }));
    m_preferences = prefs;
    window.focus(prefs.read(cx).focus_handle());
    cx.notify();
    return prefs;
}

// ---- terminals ----

void Workspace::new_terminal(gui::Window& window, Cx& cx)
{
    auto project = active_project();
    if (!project)
        return;
    // Applies to the active project, and the card is opened afterwards so the new terminal can be
    // seen and focused.
    project->update(cx, [](project::Project& p, gui::Context<project::Project>& pcx) {
        p.set_expanded(true);
        p.reset_quick_exits();
        p.new_terminal(pcx);
    });
    sync_visibility(cx);
    open_card(window, cx);
}

void Workspace::close_active_terminal(gui::Window& window, Cx& cx)
{
    auto project = active_project();
    if (!project)
        return;
    close_terminal_at(m_active, project->read(cx).active(), window, cx);
}

void Workspace::close_terminal_now(size_t i, size_t j, gui::Window& window, Cx& cx)
{
    if (i < m_projects.size()) {
        auto const& terminals = m_projects[i].read(cx).terminals();
        if (j < terminals.size()) {
            // The position is turned into an id, copied before the update, because closing can
            // change the list that `terminals` refers to. Both indexes are checked, so a position
            // that no longer exists closes nothing.
            auto id = terminals[j].terminal.id();
            m_projects[i].update(cx, [&](project::Project& p, gui::Context<project::Project>& pcx) { p.close_terminal(id, pcx); });
        }
    }
    if (i == m_active) {
        sync_visibility(cx);
        defer_focus_active_terminal(window, cx);
    }
    cx.notify();
}

void Workspace::select_terminal(size_t i, size_t j, gui::Window& window, Cx& cx)
{
    // The project is switched first, so that the terminal index below applies to project `i`. If
    // `i` is out of range, no project is active afterwards and the function stops.
    if (i != m_active)
        activate_project(i, window, cx);
    auto project = active_project();
    if (!project)
        return;
    project->update(cx, [&](project::Project& p, gui::Context<project::Project>& pcx) { p.set_active_terminal(j, pcx); });
    open_card(window, cx);
}

void Workspace::start_rename(size_t i, size_t j, std::uint8_t target, gui::Window& window, Cx& cx)
{
    if (i >= m_projects.size())
        return;
    auto const& project = m_projects[i].read(cx);
    if (j >= project.terminals().size())
        return;
    auto const& record = project.terminals()[j];
    // The session keeps the project handle and the terminal's `hive_id` instead of `i` and `j`, so
    // moving projects while the user types does not rename the wrong terminal.
    RenameSession session;
    session.hive_id = record.hive_id;
    session.project = m_projects[i];
    session.before = project.terminal_label(record, j, cx.app());
    session.had_custom_name = record.name.has_value();
    session.target = target;
    session.field = field::Field::create(session.before, window, cx.app());
    session.subscription = cx.subscribe(session.field,
        [window_id = window.id()](Workspace& self, gui::Entity<field::Field> const& field, field::FieldEvent const& event, Cx& cx) {
            if (auto* window = cx.app().window(window_id))
                self.end_rename(field.id(), event, *window, cx);
        });
    // Replaces a rename still in progress; `end_rename` ignores events from its field by comparing
    // ids.
    m_rename = std::move(session);
    cx.notify();
}

void Workspace::end_rename(gui::EntityId field, field::FieldEvent const& event, gui::Window& window, Cx& cx)
{
    if (!m_rename || m_rename->field.id() != field)
        return;
    // The session is moved out and cleared before the project is updated, so a further event from
    // the field finds no rename to end. The local copy also keeps the field and its subscription
    // alive until this function returns.
    auto session = std::move(*m_rename);
    m_rename.reset();
    // Without text the old name stays. With text, `commit_renames` decides from the old label and
    // whether the name was custom.
    if (event.text && project::commit_renames(session.had_custom_name, *event.text, session.before)) {
        session.project.update(cx, [&](project::Project& p, gui::Context<project::Project>& pcx) {
            p.rename_terminal(session.hive_id, *event.text, pcx);
        });
    }
    if (m_card_state.card_open && active_project())
        focus_active_terminal(window, cx);
    cx.notify();
}

// ---- tabs and the card ----

void Workspace::show_tab(state::Tab t, Cx& cx)
{
    if (t != m_tab) {
        m_previous_tab = m_tab;
        // Ranks hides an open card and notes that it did so. Going from Game to Ranks sets the
        // flag and closes the card; going on to Files clears the flag and opens it again. A card
        // the user had folded before leaves the flag unset and stays folded.
        if (t == state::Tab::Ranks) {
            if (m_card_state.card_open) {
                m_card_state.card_open = false;
                m_card_hidden_for_ranks = true;
            }
        } else if (m_tab == state::Tab::Ranks && m_card_hidden_for_ranks) {
            m_card_hidden_for_ranks = false;
            m_card_state.card_open = true;
        }
    }
    m_tab = t;
    // Outside the change test above, so asking for Files again also loads the reader again.
    if (t == state::Tab::Files) {
        if (auto project = active_project()) {
            auto reader = project->read(cx).reader();
            reader.update(cx, [](reader::FileReader& r, gui::Context<reader::FileReader>& rcx) { r.load(rcx); });
        }
    }
    sync_visibility(cx);
    save_state(cx);
    cx.notify();
}

void Workspace::open_card(gui::Window& window, Cx& cx)
{
    m_card_state.card_open = true;
    // An explicit open or fold overrides what the ranks tab noted, so leaving that tab afterwards
    // does not change the card again.
    m_card_hidden_for_ranks = false;
    sync_visibility(cx);
    save_state(cx);
    if (active_project())
        defer_focus_active_terminal(window, cx);
    cx.notify();
}

void Workspace::toggle_card(gui::Window& window, Cx& cx)
{
    if (m_card_state.card_open)
        fold_card(cx);
    else
        open_card(window, cx);
}

void Workspace::fold_card(Cx& cx)
{
    m_card_state.card_open = false;
    m_card_hidden_for_ranks = false;
    sync_visibility(cx);
    save_state(cx);
    cx.notify();
}

void Workspace::toggle_maximized(Cx& cx)
{
    // Can flip while the card is folded; the dashboard then counts as covered once the card opens.
    m_card_state.card_maximized = !m_card_state.card_maximized;
    sync_visibility(cx);
    save_state(cx);
    cx.notify();
}

void Workspace::resize_card(Grip grip, gui::Bounds area, gui::Point pointer, Cx& cx)
{
    // Called repeatedly during a drag, so it redraws only on a change and leaves the save to
    // `end_card_resize`.
    auto next = resized_card(grip, area, pointer, m_card_state.card);
    if (next == m_card_state.card)
        return;
    m_card_state.card = next;
    m_card_resized = true;
    cx.notify();
}

void Workspace::end_card_resize(Cx& cx)
{
    // A grip pressed and released without a change in size writes nothing.
    if (!m_card_resized)
        return;
    m_card_resized = false;
    save_state(cx);
}

// ---- switcher ----

std::vector<SwitcherEntry> Workspace::switcher_entries(gui::App& app) const
{
    // Projects in order, each with its terminals in order. With 2 terminals in project 0 and 3 in
    // project 1, entry 3 is project 1, terminal 1. The switcher's highlight is an index into this
    // list, which is rebuilt on each call.
    std::vector<SwitcherEntry> out;
    for (size_t i = 0; i < m_projects.size(); ++i) {
        auto const& project = m_projects[i].read(app);
        for (size_t j = 0; j < project.terminals().size(); ++j)
            out.push_back({ i, j, project.terminal_label(project.terminals()[j], j, app) });
    }
    return out;
}

void Workspace::switcher_step(int step, Cx& cx)
{
    auto entries = switcher_entries(cx.app());
    // Stays empty when the active project has no matching terminal; the switcher then counts from
    // entry 0.
    std::optional<size_t> current;
    if (auto project = active_project()) {
        auto at = project->read(cx).active();
        for (size_t k = 0; k < entries.size(); ++k) {
            if (entries[k].project == m_active && entries[k].terminal == at)
                current = k;
        }
    }
    if (m_switcher.step(step, entries.size(), current, cx.now()))
        cx.notify();
}

void Workspace::cancel_switcher(Cx& cx)
{
    m_switcher.close(cx.now());
    cx.notify();
}

void Workspace::switcher_pick(size_t entry, gui::Window& window, Cx& cx)
{
    m_switcher.close(cx.now());
    auto entries = switcher_entries(cx.app());
    // The list is built afresh, so an index from an earlier drawing may be past its end; the
    // switcher then just closes.
    if (entry < entries.size())
        select_terminal(entries[entry].project, entries[entry].terminal, window, cx);
    cx.notify();
}

void Workspace::modifiers_changed(gui::Modifiers modifiers, gui::Window& window, Cx& cx)
{
    // Acts once Alt is no longer held. A switcher already fading out is not open, so another
    // modifier change during the fade does not select again.
    if (modifiers.alt || !m_switcher.is_open())
        return;
    auto entries = switcher_entries(cx.app());
    if (auto picked = m_switcher.commit(entries.size(), cx.now()); picked && *picked < entries.size())
        select_terminal(entries[*picked].project, entries[*picked].terminal, window, cx);
    cx.notify();
}

// ---- modals and focus ----

void Workspace::open_modal(Modal kind, gui::Window& window, Cx& cx)
{
    auto& ramp = kind == Modal::Login ? m_login : m_profile;
    // The two modals have separate ramps and focus handles, so one can fade out while the other
    // opens.
    ramps::open(ramp, cx.now());
    window.focus(kind == Modal::Login ? m_login_focus : m_profile_focus);
    cx.notify();
}

void Workspace::close_modal(Modal kind, gui::Window& window, Cx& cx)
{
    auto& ramp = kind == Modal::Login ? m_login : m_profile;
    ramps::close(ramp, cx.now());
    focus_active_terminal(window, cx);
    cx.notify();
}

// Leaves the focus where it is when there is no project or no active terminal.
void Workspace::focus_active_terminal(gui::Window& window, gui::App& app) const
{
    auto project = active_project();
    if (!project)
        return;
    if (auto const* record = project->read(app).active_record())
        window.focus(record->terminal.read(app).focus_handle());
}

void Workspace::defer_focus_active_terminal(gui::Window& window, Cx& cx)
{
    // The weak handle does not keep the workspace alive, and the active terminal is looked up when
    // this runs, so changes made in between count.
    window.defer([weak = cx.weak_entity()](gui::Window& window, gui::App& app) {
        weak.update(app, [&](Workspace& self, Cx& cx) { self.focus_active_terminal(window, cx); });
    });
}

// ---- render ----

gui::AnyElement Workspace::render(gui::Window& window, Cx& cx)
{
    // The window has no activation event of its own: follow it per frame.
    if (bool active = window.is_window_active(); active != *m_window_active) {
        *m_window_active = active;
        sound::set_window_active(active);
    }

    return chrome::render_root(*this, window, cx);
}

}
