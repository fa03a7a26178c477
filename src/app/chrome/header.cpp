/*
 * Builds the dashboard header: the title on the left, the tab strip in the middle, and the
 * terminal toggle, sound buttons and update badge on the right. Layout depends on sizes known only
 * after painting, so measuring layers write them into a shared TitleRoom, whose change notifies
 * the workspace and leads to another render with the new values. From these the header decides
 * whether the key hint fits, how wide the title may grow and whether its end needs a fade. Clicks
 * go to the workspace, the sound preferences or the updater.
 */
#include <algorithm>
#include <array>

#include "app/chrome/chrome.h"
#include "app/chrome/seams.h"
#include "app/kit/fonts.h"
#include "app/shell/keymap.h"
#include "app/preferences/prefs.h"
#include "app/kit/theme.h"
#include "app/kit/control.h"
#include "app/kit/keys.h"
#include "app/kit/widgets.h"
#include "app/shell/update_notices.h"
#include "app/kit/measure.h"
#include "app/kit/tip.h"
#include "gui/canvas.h"
#include "texts/i18n.h"

namespace chrome {

using workspace::Workspace;

namespace {

// The title room's widths, measured during the last paint; the header lays out
// with them and renders again when one changed.
using workspace::dashboard::TitleRoom;
// Indexes into TitleRoom's values, passed to measure() for writing and used again for reading. The
// two LEFT entries are positions, and only their difference is used; the others are widths.
enum RoomField : size_t { ROOM_LEFT = 0, TABS_LEFT = 1, TEXT_WIDTH = 2, CLIP_WIDTH = 3, RIGHT_WIDTH = 4, CONTROLS_WIDTH = 5 };
// The title's rename field before the room has been measured.
constexpr float RENAME_MIN_WIDTH = 160;
// Element state that outlasts a single render. The subscription is kept beside the room it
// watches, so that observing lasts as long as the slot does.
struct TitleRoomSlot {
    std::optional<gui::Entity<TitleRoom>> room;
    gui::Subscription observing;
    // What the terminal toggle's key hint added to the controls when last drawn.
    float hint_room = 0;
};
// The gap of a text button between its label and the hint.
constexpr float HINT_GAP = 6;
// The gap between the header's title room, tabs and controls.
constexpr float HEADER_GAP = 8;

// Creates the room and its observer on the first call only; later renders get the same entity
// back. Creating it each time would lose the measurements. render_dashboard_header opens the same
// slot through the same id to reach hint_room.
gui::Entity<TitleRoom> title_room(gui::Window& window, Cx& cx)
{
    auto slot = window.element_state_ptr<TitleRoomSlot>(window.global_id("dashboard-title-room"));
    if (!slot->room) {
        slot->room = cx.new_entity<TitleRoom>([](gui::Context<TitleRoom>&) { return TitleRoom {}; });
        slot->observing = cx.observe(*slot->room, [](Workspace&, gui::Entity<TitleRoom> const&, Cx& cx) { cx.notify(); });
    }
    return *slot->room;
}

gui::Canvas measure(gui::Entity<TitleRoom> const& room, size_t field, workspace::measure::Edge edge)
{
    return workspace::measure::room_layer(room, field, edge);
}

struct TabRow {
    char const* id;
    state::Tab tab;
    ui::Icon icon;
    i18n::Message label;
};
// The strip is drawn in this order, while slide_direction compares the values of state::Tab. The
// two orders have to agree for a page to slide the way the strip reads.
constexpr std::array<TabRow, 5> TABS { {
    { "tab-files", state::Tab::Files, ui::Icon::FileText, { "Files", "文件", "ファイル" } },
    { "tab-game", state::Tab::Game, ui::Icon::Gauge, { "Game View", "游戏视图", "ゲームビュー" } },
    { "tab-quorbs", state::Tab::Quorbs, ui::Icon::Bot, { "Quorbs", "Quorbs", "Quorbs" } },
    { "tab-git", state::Tab::Git, ui::Icon::Code, { "Git", "Git", "Git" } },
    { "tab-ranks", state::Tab::Ranks, ui::Icon::Trophy, { "Ranks", "排行榜", "ランキング" } },
} };

// Opacities at the eleven edges of the ten strips in right_fade, from fully covering to clear.
// Neighbouring strips share an edge value, so no step shows between them.
constexpr float FADE_STEPS[11] = { 1.0f, 0.983f, 0.941f, 0.847f, 0.689f, 0.483f, 0.286f, 0.136f, 0.053f, 0.027f, 0.0f };

// Hides the cut end of a long title under the page colour.
gui::Div right_fade()
{
    auto strip = gui::div();
    // The reversed row puts the first and most opaque strip at the right edge, and each gradient
    // runs from right to left to match. The ten strips share 40, so each is 4 wide.
    strip.absolute().top(0).right(0).bottom(0).w(40).flex().flex_row_reverse();
    // Has to equal the dashboard's page_color(), or the fade would show up as a patch behind the
    // title.
    std::uint32_t page = theme::is_dark() ? 0x0F0E0C : 0xFCFAF6;
    for (int k = 0; k < 10; ++k) {
        auto from = theme::rgb_to_hsla(page, FADE_STEPS[k]);
        auto to = theme::rgb_to_hsla(page, FADE_STEPS[k + 1]);
        strip.child(gui::div().flex_1().h_full().bg(gui::linear_gradient(270, { from, 0 }, { to, 1 }, gui::ColorSpace::Oklab)));
    }
    return strip;
}


}

gui::AnyElement render_dashboard_header(Workspace& w, std::string const& label, std::optional<std::string_view> agent, gui::Window& window, Cx& cx)
{
    float size = theme::ui_font_size();
    auto room = title_room(window, cx);
    // These are sizes from an earlier paint. The checks against 0 further down cover the renders
    // before anything has been measured.
    auto values = room.read(cx).values;
    using workspace::measure::Edge;

    // Tab strip.
    auto tabs = theme::card_surface();
    tabs.relative().flex_none();
    for (auto const& row : TABS) {
        bool selected = row.tab == w.tab();
        tabs.child(ui::tab_button(row.id, selected, window)
                .child(ui::icon(row.icon, 14, theme::color(selected ? 4 : 15)))
                .child(std::string(i18n::pick(row.label)))
                .on_click(cx.listener([tab = row.tab](Workspace& w, gui::ClickEvent const&, gui::Window&, Cx& cx) { w.show_tab(tab, cx); })));
    }
    tabs.child(measure(room, TABS_LEFT, Edge::Left));

    // Terminal-card toggle.
    auto cs = motion::with_control_state(window, "toggle-terminal", w.card_open() ? 1.0f : 0.0f);
    // Takes the stronger of hover and open, so the button of an open card keeps its highlighted
    // look without the pointer.
    float p = std::max(cs.hover, cs.value);
    auto const* binding = keymap::entry_for_toggle_terminal();
    static constexpr i18n::Message TERMINAL { "Terminal", "终端", "ターミナル" };
    // Without a binding the hint stays empty, takes no room and is not drawn.
    std::string hint = binding ? ui::keystroke_label(keymap::hint_keystrokes(*binding, window)) : std::string();
    // The key hint goes before it would push the controls past their side's half
    // of the room beside the tabs: the controls as drawn last, less the hint they
    // had, plus this one. The title's side is the one that gives way first.
    auto slot = window.element_state_ptr<TitleRoomSlot>(window.global_id("dashboard-title-room"));
    float hint_room = 0;
    if (!hint.empty()) {
        gui::TextRun run;
        run.len = hint.size();
        run.font = theme::ui_font();
        // Measured at the same 0.75 text size the button uses, plus the gap, so this is the width
        // the hint adds to the controls.
        hint_room = HINT_GAP + window.text_system().layout_line(hint, size * 0.75f, { &run, 1 })->width;
    }
    // What the title has up to the tabs, less the gap. Added to the right side's width it stays
    // the same when the tabs shift, so the limit below does not move with its own result.
    float title_side = std::max(0.0f, values[TABS_LEFT] - values[ROOM_LEFT] - HEADER_GAP);
    float half_room = (title_side + values[RIGHT_WIDTH]) / 2;
    // Taking out the old hint first makes the answer the same whether or not the hint was drawn
    // last time; otherwise it would come and go on alternate renders. With a title side of 292 and
    // a right side of 200 the limit is 246. Controls of 250 that include a hint of 50 exceed it,
    // so the hint goes; next time 200 - 0 + 50 is again 250 and it stays away.
    if (hint_room > 0 && values[RIGHT_WIDTH] > 0 && values[CONTROLS_WIDTH] - slot->hint_room + hint_room > half_room + 0.5f) {
        hint.clear();
        hint_room = 0;
    }
    // Predicts the width for this render instead of waiting for the next measurement: in the
    // example above, 250 - 50 + 0 = 200. Before the first measurement it is 0 and sets no minimum.
    float controls_width = values[CONTROLS_WIDTH] > 0 ? values[CONTROLS_WIDTH] - slot->hint_room + hint_room : 0;
    // Stored only after both sums have used the old value. It must match the hint drawn in this
    // render, because the next measured CONTROLS_WIDTH will include it.
    slot->hint_room = hint_room;
    auto toggle = ui::text_button_base("toggle-terminal");
    toggle.relative()
        .h(24)
        .px(8)
        .text_size(size * 0.75f)
        .font_weight(int(theme::ui_font().weight))
        .bg(theme::pair(0x2E2B27, 0xF2ECE3, p))
        .hover([](gui::Style& s) { s.background = theme::pair(0x35322E, 0xEDE6DC); })
        .text_color(theme::mix(theme::pair(0xA9A49C, 0x766F65), theme::pair(0xF8F5F1, 0x1A150F, p)))
        .child(ui::icon(ui::Icon::Terminal, 14, theme::pair(0x7C776F, 0x8E867B)))
        .child(std::string(i18n::pick(TERMINAL)))
        .on_click(cx.listener([](Workspace& w, gui::ClickEvent const&, gui::Window& win, Cx& cx) { w.toggle_card(win, cx); }));
    if (!hint.empty())
        toggle.child(gui::div().text_color(theme::pair(0x7C776F, 0x8E867B)).child(hint));
    motion::control_hover(toggle, cs);
    // The card folds into this button: its bounds go to the card on each paint.
    auto button_cell = gui::canvas([](gui::Bounds, gui::Window&) {}, [cell = w.card_state().toggle_button](gui::Bounds b, gui::Window&) { *cell = b; });
    button_cell.absolute().top(0).left(0).size_full();
    toggle.child(std::move(button_cell));

    // Sound toggles and the update badge.
    auto levels = preferences::sound_levels(cx.app());
    static constexpr i18n::Message MUSIC_OFF { "Turn music off", "关闭音乐", "音楽をオフ" };
    static constexpr i18n::Message MUSIC_ON { "Turn music on", "开启音乐", "音楽をオン" };
    static constexpr i18n::Message HITS_OFF { "Turn tool hits off", "关闭工具打击", "ツールヒットをオフ" };
    static constexpr i18n::Message HITS_ON { "Turn tool hits on", "开启工具打击", "ツールヒットをオン" };
    // The tooltip names what a click will do, while the colour shows the present state.
    auto music = ui::icon_button("dash-music", ui::Icon::Waveform, levels.music_on ? 15 : 16, window)
                     .tooltip(tip::tooltip(std::string(i18n::pick(levels.music_on ? MUSIC_OFF : MUSIC_ON))))
                     .on_click(cx.listener([](Workspace&, gui::ClickEvent const&, gui::Window&, Cx& cx) {
                         cx.stop_propagation();
                         // Flips the level handed to the callback, not the copy read for this
                         // render, so a second click before the next render still reverses the
                         // first.
                         preferences::apply_sound_prefs([](state::Levels& l) { l.music_on = !l.music_on; }, cx.app());
                         cx.notify();
                     }));
    auto sfx = ui::icon_button("dash-sfx", levels.sfx_on ? ui::Icon::Volume : ui::Icon::VolumeOff, levels.sfx_on ? 15 : 16, window)
                   .tooltip(tip::tooltip(std::string(i18n::pick(levels.sfx_on ? HITS_OFF : HITS_ON))))
                   .on_click(cx.listener([](Workspace&, gui::ClickEvent const&, gui::Window&, Cx& cx) {
                       cx.stop_propagation();
                       preferences::apply_sound_prefs([](state::Levels& l) { l.sfx_on = !l.sfx_on; }, cx.app());
                       cx.notify();
                   }));
    auto controls = gui::div().relative().flex().flex_row().flex_none().items_center().gap(8).child(std::move(toggle)).child(std::move(music)).child(std::move(sfx));
    // The badge exists only while an update::Ready global is set. As a child of the controls it
    // adds to their measured width.
    if (auto const* ready = cx.app().try_global<update::Ready>()) {
        auto ink = theme::rgb_to_hsla(0x64470E);
        controls.child(gui::div()
                .id("update-ready")
                .flex()
                .flex_none()
                .items_center()
                .justify_center()
                .w(24)
                .h(24)
                .cursor_pointer()
                .rounded_full()
                .bg(theme::rgb_to_hsla(0xF8BA3F))
                .child(ui::icon(ui::Icon::Download, 14, ink))
                .tooltip(tip::tooltip(update::button_label(*ready)))
                .on_click(cx.listener([](Workspace&, gui::ClickEvent const&, gui::Window&, Cx& cx) { update::restart_into_update(cx.app()); })));
    }
    controls.child(measure(room, CONTROLS_WIDTH, Edge::Width));
    // The controls never reach over the tabs: their side keeps their width and the
    // tabs move towards the title instead.
    auto right = gui::div().relative().flex().flex_row().flex_1().min_w(controls_width).items_center().justify_end().child(std::move(controls)).child(measure(room, RIGHT_WIDTH, Edge::Width));

    // Title.
    float space = values[TABS_LEFT] - values[ROOM_LEFT];
    // The text keeps its natural width inside a narrower clip, so 300 of text in a clip of 180
    // counts as cut off. The half unit absorbs rounding.
    bool cut_off = values[TEXT_WIDTH] > values[CLIP_WIDTH] + 0.5f;
    auto chip = gui::div();
    chip.id("dashboard-title")
        .flex()
        .flex_row()
        .min_w(0)
        .items_center()
        .gap(8)
        .h(28)
        .px(6)
        .rounded(ui::RADIUS_SMALL)
        .corner_smoothing(2)
        .text_size(size * 0.875f)
        .font_weight(theme::emphasised_weight())
        .text_color(theme::pair(0xF8F5F1, 0x1A150F));
    // The title takes at most 60% of the room before the tabs: 300 gives 180. Until that room is
    // known no limit is set.
    if (space > 0)
        chip.max_w(space * 0.6f);
    chip.child(ui::agent_icon(agent, 16));
    auto const& rename = w.rename();
    auto active = w.active_project();
    std::string hive_id;
    if (active) {
        auto const& p = active->read(cx);
        if (auto const* record = p.active_record())
            hive_id = record->hive_id;
    }
    // The field replaces the title only when the rename was started for the title, target 1, and
    // still concerns the active project and its active record. After a switch to another terminal
    // the plain label is back.
    if (rename && rename->target == 1 && active && rename->project.id() == active->id() && rename->hive_id == hive_id) {
        // The chip sizes to its content, so the field gets the chip's whole room to type in.
        if (space > 0)
            chip.w(space * 0.6f);
        else
            chip.min_w(RENAME_MIN_WIDTH);
        chip.child(gui::with_animation(gui::div().flex().flex_1().min_w(0).child(gui::AnyElement(rename->field)), gui::ElementId("title-rename"),
            motion::standard_animation(false), [](gui::Style& s, float t) { s.opacity = t; }));
    } else {
        // Neither shrinks nor wraps, so that TEXT_WIDTH reports the full length even when the clip
        // is narrower.
        auto text = gui::div().id("dashboard-title-text").relative().flex_none().whitespace_nowrap().child(label).child(measure(room, TEXT_WIDTH, Edge::Width));
        // The animation id contains the active index and the record's hive_id, so switching
        // terminals plays it anew while a changed label alone does not.
        auto clip = gui::div();
        clip.relative().flex().min_w(0).overflow_hidden()
            .child(motion::element_with_animation(std::move(text), gui::ElementId("title-" + std::to_string(w.active()) + "-" + hive_id)))
            .child(measure(room, CLIP_WIDTH, Edge::Width));
        if (cut_off)
            clip.child(right_fade());
        chip.child(std::move(clip));
    }
    chip.on_click(cx.listener([](Workspace& w, gui::ClickEvent const& e, gui::Window& win, Cx& cx) {
        if (e.click_count() < 2)
            return;
        // Project and terminal are looked up at the time of the click, not taken from the render
        // that built the chip. The 1 is the target checked above.
        if (auto project = w.active_project())
            w.start_rename(w.active(), project->read(cx).active(), 1, win, cx);
    }));

    // This side and the right one both grow from an equal basis, which keeps the tabs centred
    // until the controls' minimum width pushes them towards the title; the title may shrink to
    // nothing.
    auto title_room = gui::div().relative().flex().flex_row().flex_1().min_w(0).child(measure(room, ROOM_LEFT, Edge::Left)).child(std::move(chip));

    return gui::div()
        .id("dashboard-header")
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(HEADER_GAP)
        .h(40)
        .px(8)
        .border_b(1)
        .border_color(theme::pair(0xF8F5F1, 0x1A150F, theme::is_dark() ? 0.07f : 0.08f))
        .child(std::move(title_room))
        .child(std::move(tabs))
        .child(std::move(right));
}

}
