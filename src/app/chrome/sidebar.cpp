/*
 * Draws the left column: title, project list with its terminals, file search and footer. It also
 * drives drag reordering, which is spread over frames: a row's mouse-down arms the drag in
 * w.drag(), the next render adds a capture layer that follows the pointer, and advance_drag, run
 * at the start of a render, validates, scrolls, settles and commits it. Scroll, growth and hover
 * values live in the window's element state, since the elements are built anew each time.
 * Listeners capture row indices from the frame that made them, so code that acts later must look
 * its target up again.
 */
#include <algorithm>
#include <cmath>

#include "app/chrome/chrome.h"
#include "app/chrome/seams.h"
#include "app/kit/edge.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/kit/control.h"
#include "app/kit/widgets.h"
#include "app/workspace/row_frame.h"
#include "base/utf8.h"
#include "gui/canvas.h"
#include "gui/overlay.h"
#include "gui/text_element.h"
#include "texts/i18n.h"

namespace chrome {

using workspace::Workspace;
using workspace::reorder::DragList;
using workspace::reorder::DragPhase;

namespace {

// Functions rather than constants, so the theme is asked for the colour at each render.
gui::Hsla primary() { return theme::pair(0xF8F5F1, 0x1A150F); }
gui::Hsla muted() { return theme::pair(0x7C776F, 0x8E867B); }
gui::Hsla accent() { return theme::pair(0xFFCB70, 0xC48D0E); }
using seams::hairline;

// What the sidebar keeps between frames: the list's scroll and the drag's auto-scroll.
struct SidebarState {
    // Attached to the project list by track_scroll; advance_drag also writes its offset to scroll
    // the list under a drag.
    gui::ScrollHandle scroll;
    // Holds a value only while a row is being dragged and the list's bounds are known; otherwise
    // advance_drag clears it.
    std::optional<motion::Spring> autoscroll;
};

// How far a project's terminal list is unfolded. The spring is empty until the project's first
// render, which creates it at its target, so a list that starts open does not animate.
struct GrowState {
    std::optional<motion::Spring> spring;
};

// Remembers whether the pointer is over a terminal row, because the close button's visibility is
// decided when the row is next built.
struct HoverFlag {
    bool hovered { false };
};

// An absolute layer over its parent that hands the parent's bounds to `store` at layout time.
template<typename F>
gui::Canvas bounds_recorder(F store)
{
    // The work is in the first callback, which is given the bounds; the paint callback is empty
    // because the layer shows nothing.
    auto c = gui::canvas([store = std::move(store)](gui::Bounds b, gui::Window&) mutable { store(b); }, [](gui::Bounds, gui::Window&) {});
    c.absolute().top(0).left(0).w(gui::relative(1)).h(gui::relative(1));
    return c;
}

// The chevron as a stroked path, turned clockwise by `angle` about its centre.
gui::Canvas chevron(float angle) { return file_tree::chevron(angle, muted()); }

// flex_none keeps the icon at its size when a long label beside it has to shrink.
gui::AnyElement fixed_icon(ui::Icon icon, float size, gui::Hsla color)
{
    return gui::div().flex_none().w(size).h(size).child(ui::icon(icon, size, color));
}

gui::AnyElement row_frame(Workspace& w, DragList kind, size_t project, size_t index, gui::AnyElement row, gui::Window& window, Cx& cx)
{
    return workspace::reorder::row_frame(w.drag(), kind, project, index, std::move(row), window, cx.app());
}

// The take, the validity check, the auto-scroll, the landing slot and the commit of a drag.
void advance_drag(Workspace& w, SidebarState& state, gui::Window& window, Cx& cx)
{
    auto& drag = w.drag();
    drag.begin_frame();
    if (drag.list) {
        // Indices were taken at the press and the lists may have changed since. With two projects
        // left, a source of 2 fails 2 < 2 and the drag is dropped. A terminal drag also needs its
        // project to be the active one still, as only that project's rows are draggable.
        bool valid = true;
        if (*drag.list == DragList::Projects) {
            valid = drag.source < w.projects().size();
        } else {
            auto project = w.active_project();
            valid = project && drag.project == w.active() && drag.source < project->read(cx).terminals().size();
        }
        // Clearing the list is what ends the drag; the block below then tidies up in the same
        // frame.
        if (!valid)
            drag.list.reset();
    }
    // Row springs are dropped with the drag, so the next one does not start from old positions.
    if (!drag.list) {
        drag.row_springs.clear();
        state.autoscroll.reset();
        return;
    }

    if (drag.phase == DragPhase::Dragging && drag.list_bounds) {
        float top = drag.list_bounds->top(), height = drag.list_bounds->size.height, y = drag.pointer.y;
        float max = state.scroll.max_offset().y;
        // The scroll offset goes negative as the list moves down; negated, it is the distance
        // scrolled, from 0 to max.
        float distance = -state.scroll.offset().y;
        // Puts the spring at rest where the list really is. Setting last to now keeps the next
        // step from counting time that passed while nothing moved.
        auto snap = [&](motion::Spring& s) {
            s.position = s.target = distance;
            s.velocity = 0;
            s.last = cx.now();
        };
        if (!state.autoscroll) {
            state.autoscroll = workspace::reorder::make_spring();
            snap(*state.autoscroll);
        } else if (std::abs(state.autoscroll->position - distance) > 0.5f) {
            // A gap of more than half a pixel means something other than this spring moved the
            // list. Starting again from the real position stops the spring from pulling it back.
            snap(*state.autoscroll);
        }
        // Speed runs from -1 to 1 and is non-zero only within 24 px of an edge or beyond it. With
        // top 100 and height 300, a pointer at y 112 gives -(124 - 112) / 24 = -0.5, one at 388
        // gives (388 - 400 + 24) / 24 = 0.5, and one past an edge is held at full speed.
        float speed = 0;
        if (y < top + 24)
            speed = -std::min((top + 24 - y) / 24, 1.0f);
        else if (y > top + height - 24)
            speed = std::min((y - (top + height) + 24) / 24, 1.0f);
        // Outside the edge zones, or in a list with nothing to scroll, the spring is parked at the
        // current distance so that a later scroll starts without a jump.
        if (speed == 0 || max <= 0) {
            snap(*state.autoscroll);
        } else {
            // The target stays a little ahead of the list, at most 12 px: from a distance of 40 at
            // speed 0.5 it is 46. Both target and result are clamped, so a spring that overshoots
            // cannot scroll past either end.
            float next = state.autoscroll->step(window, cx.reduce_motion(), std::clamp(distance + 12 * speed, 0.0f, max));
            state.scroll.set_offset({ state.scroll.offset().x, -std::clamp(next, 0.0f, max) });
        }
    } else {
        state.autoscroll.reset();
    }

    if (drag.phase == DragPhase::Dragging) {
        // While the button is held, the copy sits exactly on its target instead of springing after
        // it. With velocity zero and the clock at now, the settling after release starts from rest
        // at the place where the row was let go.
        drag.track_pointer();
        drag.ghost.position = drag.ghost.target;
        drag.ghost.velocity = 0;
        drag.ghost.last = cx.now();
        return;
    }
    // Armed but not yet moving: there is nothing to animate or commit.
    if (drag.phase == DragPhase::Pressed)
        return;
    // Copied before finish_when_settled, so the commit below does not depend on what that call
    // leaves in the drag.
    auto kind = *drag.list;
    auto project = drag.project;
    auto done = drag.finish_when_settled(cx.now());
    if (!done) {
        // After the release no pointer events need follow, so the settling has to ask for its own
        // frames; without this it would stall before the move is committed.
        window.request_animation_frame();
        return;
    }
    // The order of the list changes only here, once the copy has come to rest. A row dropped back
    // in its own place changes nothing.
    auto [from, to] = *done;
    if (from == to)
        return;
    if (kind == DragList::Projects) {
        seams::move_project(w, from, to, cx);
    } else if (project < w.projects().size()) {
        // The terminal list belongs to the project, so the move is made inside that project's
        // update, with its own context.
        w.projects()[project].update(cx, [from, to](project::Project& p, gui::Context<project::Project>& pcx) { p.move_terminal(from, to, pcx); });
    }
}

// The copy of the dragged row that follows the pointer above everything else.
std::optional<gui::AnyElement> floating_row(Workspace& w, gui::App& app)
{
    auto& drag = w.drag();
    if (!drag.list || drag.phase == DragPhase::Pressed)
        return std::nullopt;
    auto const& rows = drag.rows[static_cast<size_t>(*drag.list)];
    // Row bounds are recorded by list and index. A row without any has no known place or width, so
    // no copy is drawn.
    if (drag.source >= rows.size() || !rows[drag.source])
        return std::nullopt;
    // The copy takes its left edge and width from the source row; only its vertical position comes
    // from the ghost spring.
    auto bounds = *rows[drag.source];
    // The content is built again from the model, because the row's own element already belongs to
    // the list. Changes to how the rows look have to be repeated here.
    auto content = gui::div();
    content.flex().flex_1().min_w(0).items_center().gap(6).text_size(theme::small_text()).text_color(primary());
    if (*drag.list == DragList::Terminals) {
        if (drag.project >= w.projects().size())
            return std::nullopt;
        auto const& project = w.projects()[drag.project].read(app);
        if (drag.source >= project.terminals().size())
            return std::nullopt;
        auto const& record = project.terminals()[drag.source];
        // Kept in a local because the icon is given a string_view into it.
        auto agent = agent_of(record.terminal.read(app));
        content.pl(24).pr(6)
            .child(ui::agent_icon(agent ? std::optional<std::string_view>(*agent) : std::nullopt, 14))
            .child(gui::div().flex_1().min_w(0).truncate().child(project.terminal_label(record, drag.source, app)));
    } else {
        // The source index was checked against the project list by advance_drag earlier in this
        // render.
        auto const& project = w.projects()[drag.source].read(app);
        content.px(6).font_weight(theme::emphasised_weight())
            .child(fixed_icon(ui::Icon::ChevronRightSm, 14, muted()))
            .child(fixed_icon(ui::Icon::Folder, 16, muted()))
            .child(gui::div().flex_1().min_w(0).truncate().child(base::visible_name(project.name())));
    }
    auto card = gui::div();
    card.absolute()
        .left(bounds.origin.x)
        .top(drag.ghost.position)
        .w(bounds.size.width)
        .h(28)
        .flex()
        .items_center()
        .bg(theme::pair(0x1E1D1A, 0xFFFDFB))
        .border(1)
        .border_color(theme::pair(0xF8F5F1, 0x1A150F, theme::is_dark() ? 0.12f : 0.14f))
        .rounded(ui::RADIUS_SMALL)
        .shadow(theme::shadow(3))
        .child(std::move(content));
    return gui::AnyElement(gui::deferred(std::move(card)).with_priority(10));
}

// Follows the pointer anywhere in the window while a drag exists.
gui::Canvas capture_layer(Cx& cx)
{
    // The listeners are registered on the window in the paint callback, so they hear the pointer
    // far outside this canvas. They hold the workspace weakly and so do not keep it alive.
    auto c = gui::canvas([](gui::Bounds, gui::Window&) {},
        [weak = cx.weak_entity()](gui::Bounds, gui::Window& window) {
            window.on_mouse_event<gui::MouseMoveEvent>([weak](gui::MouseMoveEvent const& e, gui::DispatchPhase phase, gui::Window&, gui::App& app) {
                // An event passes through more than one dispatch phase; acting in the bubble phase
                // alone handles it once.
                if (phase != gui::DispatchPhase::Bubble)
                    return;
                weak.update(app, [&](Workspace& w, Cx& cx) {
                    // A move that pointer_moved does not report as a change costs no render.
                    if (w.drag().pointer_moved(e.position))
                        cx.notify();
                });
            });
            window.on_mouse_event<gui::MouseUpEvent>([weak](gui::MouseUpEvent const& e, gui::DispatchPhase phase, gui::Window&, gui::App& app) {
                if (phase != gui::DispatchPhase::Bubble || e.button != gui::MouseButton::Left)
                    return;
                weak.update(app, [&](Workspace& w, Cx& cx) {
                    // Stored before released(), so that the release works from where the button
                    // went up and not from the last move seen.
                    w.drag().pointer = e.position;
                    if (w.drag().released())
                        cx.notify();
                });
            });
        });
    // Zero size keeps the layer from covering the sidebar; its window listeners do not need an
    // area.
    c.absolute().top(0).left(0).w(0).h(0);
    return c;
}

// A release before the first frame after the press never reaches the capture
// layer: the row itself drops the armed drag then.
void release_armed(gui::Div& row, Cx& cx)
{
    row.on_mouse_up(gui::MouseButton::Left, cx.listener([](Workspace& w, gui::MouseUpEvent const&, gui::Window&, Cx&) {
        // Only an armed drag is ended here. One that has begun to move is left to the capture
        // layer, which also knows the release position.
        if (w.drag().list && w.drag().phase == DragPhase::Pressed)
            w.drag().released();
    }));
}

// A project whose folder was missing at start: dimmed, marked and not
// draggable. A click opens it once its folder is back; the right-button press
// removes it, as it closes an open project.
gui::AnyElement missing_project_row(Workspace& w, size_t index, gui::Window& window, Cx& cx)
{
    static constexpr i18n::Message MISSING { "missing", "缺失", "見つかりません" };
    // Keyed by position in the missing list, since such a project has no entity whose id could
    // serve.
    auto row = ui::control_button({ "missing-project", index }, false, window);
    row.flex_none().pl(6).pr(6).opacity(0.5f);
    row.on_mouse_down(gui::MouseButton::Right, cx.listener([index](Workspace& w, gui::MouseDownEvent const&, gui::Window&, Cx& cx) {
        w.remove_missing_project(index, cx);
    }));
    row.on_click(cx.listener([index](Workspace& w, gui::ClickEvent const&, gui::Window& win, Cx& cx) { w.open_missing_project(index, win, cx); }));
    // An empty box where open projects have their chevron, so the folder icons line up.
    row.child(gui::div().flex_none().w(14).h(14))
        .child(fixed_icon(ui::Icon::Folder, 16, muted()))
        .child(gui::div().flex_1().min_w(0).truncate().child(base::visible_name(project::project_name(w.missing_projects()[index].root))))
        .child(gui::div().flex_none().text_size(theme::ui_font_size() * 0.75f).text_color(muted()).child(std::string(i18n::pick(MISSING))));
    return row;
}

gui::Div separator()
{
    return gui::div().h(1).mt(6).mb(6).ml(8).mr(8).bg(hairline());
}

}

// The text takes all the spare width, so a child that the caller adds afterwards, such as the
// open-project button, ends up at the right edge.
gui::Div section_label(std::string text)
{
    return gui::div()
        .flex()
        .flex_row()
        .items_center()
        .h(28)
        .px(8)
        .text_size(theme::ui_font_size() * 0.75f)
        .font_weight(theme::emphasised_weight())
        .text_color(muted())
        .child(gui::div().flex_1().child(std::move(text)));
}

gui::AnyElement render_sidebar(Workspace& w, gui::Window& window, Cx& cx)
{
    // Looked up by a fixed id, so the same scroll position and spring come back at each render.
    auto state = window.element_state_ptr<SidebarState>(window.global_id("sidebar"));
    // Has to run before the list is built: it can reorder projects and change the scroll offset,
    // and the rows and indices below must reflect that.
    advance_drag(w, *state, window, cx);

    auto list = gui::div();
    list.id("projects").flex().flex_col().min_h(0).gap(2).overflow_y_scroll().track_scroll(state->scroll);
    for (size_t i = 0; i < w.projects().size(); ++i) {
        auto block = render_sidebar_projects(w, i, w.projects()[i].id(), window, cx);
        // The frame goes around the whole block, header and terminals together, so both move as
        // one. Projects have no parent list, so the project argument is 0.
        list.child(row_frame(w, DragList::Projects, 0, i, std::move(block), window, cx));
    }
    // These rows come after the open projects and get no row frame, so they take no part in
    // reordering.
    for (size_t i = 0; i < w.missing_projects().size(); ++i)
        list.child(missing_project_row(w, i, window, cx));
    // How much of the list is hidden above and below, for the fades. With a maximum of 200 and an
    // offset of -50 that is 50 and 150. A list that has just become shorter can leave scrolled
    // above the maximum; the lower bound of 0 covers that case.
    float scrolled = -state->scroll.offset().y;
    float remaining = std::max(state->scroll.max_offset().y - scrolled, 0.0f);
    // The recorder and the fades lie over this outer box and not inside the scrolling list, so the
    // bounds stored are those of the visible part, which is what the auto-scroll's edge zones
    // need. The callback runs at layout, after this function has returned, so it captures the
    // geometry handle and not the drag.
    auto list_area = gui::div()
                         .relative()
                         .flex()
                         .flex_col()
                         .max_h(gui::relative(0.42f))
                         .child(std::move(list))
                         .child(edge::fades(theme::pair(0x171614, 0xF6F1EA), scrolled, remaining))
                         .child(bounds_recorder([geometry = w.drag().geometry](gui::Bounds b) { geometry->list_bounds = b; }));

    static constexpr i18n::Message PROJECTS { "PROJECTS", "项目", "プロジェクト" };
    static constexpr i18n::Message FILES { "FILES", "文件", "ファイル" };

    // The window has no title bar of the desktop's: this area moves it and maximises it.
    auto title = gui::div()
                     .id("sidebar-title")
                     .window_drag_area()
                     .flex()
                     .flex_col()
                     .flex_none()
                     .child(gui::div().h(40))
                     .child(gui::div()
                             .flex()
                             .items_center()
                             .gap(8)
                             .h(32)
                             .px(8)
                             .text_color(primary())
                             .child(fixed_icon(ui::Icon::BrandTarvel, 20, primary()))
                             .child(gui::div().text_size(theme::ui_font_size()).font_weight(theme::emphasised_weight()).child("TarvelCode")));

    auto projects_label = section_label(std::string(i18n::pick(PROJECTS)));
    projects_label.child(ui::icon_button("open-project", ui::Icon::FolderPlus, 15, window)
            .on_click(cx.listener([](Workspace& w, gui::ClickEvent const&, gui::Window& win, Cx& cx) { w.open_project(win, cx); })));

    // With no active project the area stays empty but still fills the height, which keeps the
    // footer at the bottom.
    auto files = gui::div().id("files-area").flex_1().min_h(0);
    if (auto project = w.active_project())
        files.child(gui::AnyElement(project->read(cx).file_search()));

    auto footer = gui::div()
                      .flex()
                      .flex_none()
                      .items_center()
                      .gap(4)
                      .pt(4)
                      .child(gui::div().flex_1().min_w(0).child(gui::AnyElement(w.chip())))
                      .child(ui::icon_button("open-settings", ui::Icon::Settings, 15, window)
                              .on_click(cx.listener([](Workspace& w, gui::ClickEvent const&, gui::Window& win, Cx& cx) { w.open_preferences(win, cx); })));

    // Fixed at 264 px and not allowed to shrink; the dashboard page takes up changes in window
    // width.
    auto frame = gui::div();
    frame.id("sidebar")
        .flex()
        .flex_col()
        .flex_none()
        .w(264)
        .h_full()
        .pr(8)
        .pb(8)
        .pl(8)
        .gap(4)
        .child(std::move(title))
        .child(std::move(projects_label))
        .child(std::move(list_area))
        .child(separator())
        .child(section_label(std::string(i18n::pick(FILES))))
        .child(std::move(files))
        .child(separator())
        .child(std::move(footer));
    if (auto ghost = floating_row(w, cx.app()))
        frame.child(std::move(*ghost));
    // The layer exists only in frames with a drag. That is why a press has to notify: until the
    // next render nothing follows the pointer outside the row.
    if (w.drag().list)
        frame.child(capture_layer(cx));
    return frame;
}

// ---- one project's block ----

namespace {

// Owned copies of what one row shows, gathered before the elements are built, so that building
// them does not need the terminals or their feeds again.
struct TerminalRowSnapshot {
    // Compared with the rename in progress to find the row that shows the text field.
    std::string hive_id;
    std::string label;
    // Position in the project's terminal list when the frame was built; the row's listeners pass
    // it on to the workspace.
    size_t index { 0 };
    // Keys the row's element ids and hover state, so they stay with the terminal when the order
    // changes.
    gui::EntityId terminal_id { 0 };
    std::optional<std::string> agent;
    size_t flying { 0 };
    // Active within its own project, so a project that is not the active one can have such a row
    // too.
    bool is_active { false };
};

std::vector<TerminalRowSnapshot> snapshot_rows(project::Project const& project, gui::App& app)
{
    std::vector<TerminalRowSnapshot> rows;
    auto const& records = project.terminals();
    for (size_t i = 0; i < records.size(); ++i) {
        auto const& r = records[i];
        TerminalRowSnapshot row;
        row.hive_id = r.hive_id;
        row.label = project.terminal_label(r, i, app);
        row.index = i;
        row.terminal_id = r.terminal.id();
        row.agent = agent_of(r.terminal.read(app));
        auto const& cards = r.feed.read(app).model().cards;
        // Counts the feed's cards in the Flying state; a count of zero leaves the badge off the
        // row.
        row.flying = size_t(std::count_if(cards.begin(), cards.end(), [](hive::QuorbCard const& c) { return c.state == hive::QuorbState::Flying; }));
        row.is_active = i == project.active();
        rows.push_back(std::move(row));
    }
    return rows;
}

// Asks before a right-click ends running programs with the project.
void close_project_asking(Workspace& w, size_t index, gui::Window& window, Cx& cx)
{
    if (index >= w.projects().size())
        return;
    auto const& project = w.projects()[index].read(cx);
    // With nothing but idle shells the project closes at once, without a question.
    if (!runs_other_than_shell(project, cx.app())) {
        w.close_project(index, cx);
        return;
    }
    static constexpr i18n::Message ASK { "Close {}?", "关闭 {}？", "{}を閉じますか？" };
    static constexpr i18n::Message DETAIL { "Programs are still running in its terminals; closing the project ends them.",
        "它的终端中仍有程序在运行，关闭项目会结束它们。", "ターミナルでまだプログラムが動いています。プロジェクトを閉じると終了します。" };
    static constexpr i18n::Message CLOSE { "Close Project", "关闭项目", "プロジェクトを閉じる" };
    static constexpr i18n::Message CANCEL { "Cancel", "取消", "キャンセル" };
    std::string ask(i18n::pick(ASK));
    // Each translation of ASK must contain "{}": with none, find returns npos and replace throws.
    ask.replace(ask.find("{}"), 2, base::visible_name(project.name()));
    window.prompt(std::move(ask), std::string(i18n::pick(DETAIL)), { std::string(i18n::pick(CLOSE)), std::string(i18n::pick(CANCEL)) },
        [weak = cx.weak_entity(), entity = w.projects()[index].id()](size_t button, gui::Window&, gui::App& app) {
            // Buttons are numbered in the order given above: 0 closes, 1 is Cancel.
            if (button != 0)
                return;
            // The list may have changed while the prompt was open: find the project again.
            weak.update(app, [&](Workspace& w, Cx& cx) {
                auto const& list = w.projects();
                for (size_t i = 0; i < list.size(); ++i) {
                    // Matched by entity id, as the project at index 1 when the prompt opened may
                    // be at 0 by now. If it is gone, nothing is closed. The return after closing
                    // matters, because the list being walked has then changed.
                    if (list[i].id() == entity) {
                        w.close_project(i, cx);
                        return;
                    }
                }
            });
        });
}

}

// Compares each terminal's foreground program with the file name of the user's shell, so
// "/bin/zsh" is compared as "zsh". A terminal with no foreground program, or an empty name, counts
// as idle, and so does a second copy of the same shell started inside the first.
bool runs_other_than_shell(project::Project const& project, gui::App& app)
{
    auto shell = std::filesystem::path(project::shell_path()).filename().string();
    for (auto const& record : project.terminals()) {
        auto const& fg = record.terminal.read(app).foreground();
        if (fg && !fg->program.empty() && fg->program != shell)
            return true;
    }
    return false;
}

gui::AnyElement render_sidebar_projects(Workspace& w, size_t index, gui::EntityId project_id, gui::Window& window, Cx& cx)
{
    auto const& project = w.projects()[index].read(cx);
    auto rows = snapshot_rows(project, cx.app());
    bool is_active = index == w.active();
    auto const& drag = w.drag();
    // A mere press does not count, or each click on a project would start to fold the open list.
    // Once a project really moves, the open block folds to its header, which brings the dragged
    // blocks to a like height.
    bool project_drag = drag.list == DragList::Projects && drag.phase != DragPhase::Pressed;
    float target = is_active && project.is_expanded() && !project_drag ? 1.0f : 0.0f;

    // Keyed by entity id and not by index, so a project keeps its unfolding state when it is
    // moved.
    auto grow = window.element_state_ptr<GrowState>(window.global_id({ "project-grow", project_id }));
    if (!grow->spring)
        grow->spring = motion::Spring::create(target, motion::MotionSpeed::Medium);
    // Stepped before the early return below, so a closing list runs down to zero. The clamp cuts
    // off the spring's overshoot, which would otherwise give a height or opacity out of range.
    float progress = std::clamp(grow->spring->step(window, cx.reduce_motion(), target), 0.0f, 1.0f);

    auto row = ui::control_button({ "project", project_id }, false, window);
    row.flex_none().pl(6).pr(6);
    if (is_active)
        row.text_color(primary()).font_weight(theme::emphasised_weight());
    // The press only arms a drag; the notify brings the frame that adds the capture layer.
    row.on_mouse_down(gui::MouseButton::Left, cx.listener([index](Workspace& w, gui::MouseDownEvent const& e, gui::Window&, Cx& cx) {
        if (w.drag().press_row(DragList::Projects, 0, index, e.position))
            cx.notify();
    }));
    release_armed(row, cx);
    row.on_mouse_down(gui::MouseButton::Right, cx.listener([index](Workspace& w, gui::MouseDownEvent const&, gui::Window& win, Cx& cx) { close_project_asking(w, index, win, cx); }));
    // The mouse-up that ends a drag can also count as a click on the row, and suppress_click keeps
    // it from switching or folding the project. Otherwise a click activates another project, and
    // on the active one it toggles the list.
    row.on_click(cx.listener([index](Workspace& w, gui::ClickEvent const&, gui::Window& win, Cx& cx) {
        if (w.drag().suppress_click)
            return;
        if (index != w.active())
            w.activate_project(index, win, cx);
        else
            w.projects()[index].update(cx, [](project::Project& p, gui::Context<project::Project>& pcx) { p.toggle_expanded(pcx); });
        cx.notify();
    }));
    // The chevron turns with the unfolding: 0 when closed, a quarter turn when open, and 0.785
    // radians, or 45 degrees, at half way.
    row.child(chevron(progress * 1.5707964f))
        .child(fixed_icon(ui::Icon::Folder, 16, muted()))
        .child(gui::div().flex_1().min_w(0).truncate().child(base::visible_name(project.name())));
    // Whether the picker can be drawn is settled at compile time by its type; if it cannot, an
    // empty box takes its place.
    if (is_active)
        row.child(seams::view_or(project.branch_picker(), [] { return gui::AnyElement(gui::div()); }));

    auto block = gui::div();
    block.flex().flex_col().child(std::move(row));
    // Fully folded: the header is the whole block, and no terminal rows are built.
    if (progress <= 0)
        return block;

    auto const& rename = w.rename();
    auto column = gui::div();
    column.flex().flex_col().gap(2).pt(2);
    for (auto const& snap : rows) {
        // All parts must match. Target 0 is the value that the double-click below passes to
        // start_rename, so a rename begun with another target does not open a field in this row.
        bool renaming = rename && rename->target == 0 && rename->project.id() == project_id && rename->hive_id == snap.hive_id;
        auto hover = window.element_state_ptr<HoverFlag>(window.global_id({ "terminal-row", snap.terminal_id }));
        auto trow = ui::control_button({ "terminal", snap.terminal_id }, snap.is_active, window);
        trow.flex_none().pl(24).pr(6);
        // Notifies only when the value changes, so moving the pointer within a row does not cause
        // renders.
        trow.on_hover(cx.listener([hover](Workspace&, bool const& on, gui::Window&, Cx& cx) {
            if (hover->hovered != on) {
                hover->hovered = on;
                cx.notify();
            }
        }));
        // Only the active project's rows can be dragged, in line with the check in advance_drag.
        // During a rename the row arms no drag, so pressing in the text field can place the cursor
        // or select text.
        if (is_active && !renaming) {
            trow.on_mouse_down(gui::MouseButton::Left, cx.listener([index, i = snap.index](Workspace& w, gui::MouseDownEvent const& e, gui::Window&, Cx& cx) {
                if (w.drag().press_row(DragList::Terminals, index, i, e.position))
                    cx.notify();
            }));
            release_armed(trow, cx);
        }
        auto agent = snap.agent ? std::optional<std::string_view>(*snap.agent) : std::nullopt;
        trow.child(ui::agent_icon(agent, 14));
        if (renaming) {
            // The field fades in, its opacity following the animation's progress; the id is tied
            // to the terminal so that the fade is not started again at each render.
            trow.child(gui::with_animation(gui::div().flex().flex_1().min_w(0).child(gui::AnyElement(rename->field)), gui::ElementId("rename", snap.terminal_id), motion::standard_animation(false),
                [](gui::Style& s, float t) { s.opacity = t; }));
        } else {
            trow.child(gui::div().flex_1().min_w(0).truncate().child(snap.label));
            trow.on_click(cx.listener([index, i = snap.index](Workspace& w, gui::ClickEvent const& e, gui::Window& win, Cx& cx) {
                if (w.drag().suppress_click)
                    return;
                // A double-click arrives as two clicks: the first selects the terminal, the second
                // starts the rename.
                if (e.click_count() >= 2)
                    w.start_rename(index, i, 0, win, cx);
                else
                    w.select_terminal(index, i, win, cx);
            }));
            if (snap.flying > 0) {
                trow.child(fixed_icon(ui::Icon::Bot, 14, accent()))
                    .child(gui::div().text_size(theme::ui_font_size() * 0.75f).text_color(theme::pair(0xA9A49C, 0x766F65)).child(std::to_string(snap.flying)));
            }
            gui::ElementId close_id("close-row", snap.terminal_id);
            auto cs = motion::with_control_state(window, close_id, 0);
            auto close = seams::square_control(close_id);
            // The mouse-down is stopped here so that pressing the button does not arm a drag on
            // the row beneath it.
            close.rounded(ui::RADIUS_SMALL)
                .bg(theme::mix(theme::pair(0x2E2B27, 0xF2ECE3), theme::pair(0x35322E, 0xEDE6DC, cs.hover)))
                .child(fixed_icon(ui::Icon::Close, 16, muted()))
                .on_mouse_down(gui::MouseButton::Left, cx.listener([](Workspace&, gui::MouseDownEvent const&, gui::Window&, Cx& cx) { cx.stop_propagation(); }))
                .on_click(cx.listener([index, i = snap.index](Workspace& w, gui::ClickEvent const&, gui::Window& win, Cx& cx) {
                    // Keeps the click from the row's own handler, which would select the terminal
                    // that is being closed.
                    cx.stop_propagation();
                    w.close_terminal_at(index, i, win, cx);
                }));
            motion::control_hover(close, cs);
            // Hidden rather than left out, so its 24 px stay reserved and the label does not
            // change width as the pointer comes and goes.
            if (!hover->hovered)
                close.invisible();
            trow.child(std::move(close));
        }
        // The frame ties the row into the reordering, so it is used under the same condition as
        // the press handler above.
        if (is_active)
            column.child(row_frame(w, DragList::Terminals, index, snap.index, std::move(trow), window, cx));
        else
            column.child(std::move(trow));
    }
    static constexpr i18n::Message NEW_TERMINAL { "New terminal", "新终端", "新しいターミナル" };
    column.child(ui::control_button({ "new-terminal", project_id }, false, window)
            .flex_none()
            .pl(24)
            .text_color(muted())
            .child(fixed_icon(ui::Icon::Plus, 14, muted()))
            .child(gui::text(std::string(i18n::pick(NEW_TERMINAL))))
            .on_click(cx.listener([](Workspace& w, gui::ClickEvent const&, gui::Window& win, Cx& cx) { w.new_terminal(win, cx); })));

    // The height is worked out and not measured, so it can be scaled: three terminals and the "New
    // terminal" row give 4 * 30 = 120, and 60 at half progress. The 30 leaves room for a 28 px row
    // and 2 px of gap or top padding, so it has to change along with them. What does not fit yet
    // is clipped.
    block.child(gui::div()
            .flex_none()
            .h(float(rows.size() + 1) * 30 * progress)
            .overflow_hidden()
            .opacity(progress)
            .child(std::move(column)));
    return block;
}

}
