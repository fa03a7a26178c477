/*
 * Builds the dashboard page: the header, the floor with the current tab's view, and the terminal
 * card above it. Each render steps the fold and maximise springs and the page transition, works
 * out how much of the floor the card covers, and passes that to the workspace, the file reader and
 * the git view before the layers are added. The card's buttons and the resize drag go back to the
 * workspace through weak handles. Without an active project or terminal record the welcome panel
 * is shown instead.
 */
#include <algorithm>

#include "app/chrome/chrome.h"
#include "app/chrome/seams.h"
#include "app/kit/theme.h"
#include "app/kit/shapes.h"
#include "app/kit/widgets.h"
#include "app/kit/measure.h"
#include "gui/canvas.h"
#include "texts/i18n.h"

namespace chrome {

using workspace::Workspace;

float card_cover(float floor_width, float card_w)
{
    if (floor_width <= 0)
        return card_w;
    float usable = std::max(floor_width - 24, 0.0f);
    // The inner min keeps the lower bound from passing the upper one, which std::clamp does not
    // allow. On a floor of 1024 the usable width is 1000, so a share of 0.4 gives 400 and a cover
    // of 412 / 1024, about 0.40, while 0.2 is raised to 360. On a floor of 300 the card takes all
    // 276.
    float width = std::clamp(card_w * usable, std::min(usable, 360.0f), usable);
    return std::clamp((width + 12) / floor_width, 0.0f, 1.0f);
}

float slide_direction(state::Tab tab, state::Tab previous)
{
    // Follows the numeric order of state::Tab, so reordering its enumerators changes which way
    // pages slide.
    return static_cast<int>(tab) - static_cast<int>(previous) >= 0 ? 1.0f : -1.0f;
}

namespace {

// The animated pages.
struct PageState {
    std::vector<motion::Page<state::Tab>> pages;
};

gui::Hsla page_color() { return theme::pair(0x0F0E0C, 0xFCFAF6); }
using seams::hairline;

gui::AnyElement page_view(Workspace& w, project::Project const& project, project::TerminalRecord const& record, state::Tab tab)
{
    switch (tab) {
    case state::Tab::Files:
        return gui::AnyElement(project.reader());
    case state::Tab::Game:
        return gui::AnyElement(record.game);
    case state::Tab::Quorbs:
        return gui::AnyElement(record.meadow);
    case state::Tab::Git:
        return gui::AnyElement(project.git_view());
    // Ranks leaves the switch for the return below, which also gives any unlisted value a view; it
    // belongs to the workspace, not to the project.
    case state::Tab::Ranks:
        break;
    }
    return gui::AnyElement(w.ranks());
}

// The card's commands end in the workspace's operations.
terminal::CardCommands card_commands(Cx& cx)
{
    // The commands hold a weak handle, so a card that keeps them does not keep the workspace
    // alive.
    auto weak = cx.weak_entity();
    terminal::CardCommands commands;
    commands.toggle_maximize = [weak](gui::Window&, gui::App& app) { weak.update(app, [](Workspace& w, Cx& cx) { w.toggle_maximized(cx); }); };
    commands.fold = [weak](gui::Window&, gui::App& app) { weak.update(app, [](Workspace& w, Cx& cx) { w.fold_card(cx); }); };
    commands.close = [weak](gui::Window& window, gui::App& app) { weak.update(app, [&](Workspace& w, Cx& cx) { w.close_active_terminal(window, cx); }); };
    commands.resize_ended = [weak](gui::Window&, gui::App& app) { weak.update(app, [](Workspace& w, Cx& cx) { w.end_card_resize(cx); }); };
    return commands;
}

// The window colour outside the card's rounded outline, then the hairline on it.
gui::Canvas border_overlay()
{
    auto c = gui::canvas([](gui::Bounds, gui::Window&) {},
        [outside = theme::pair(0x171614, 0xF6F1EA), line = hairline()](gui::Bounds b, gui::Window& window) {
            gui::PathBuilder corners;
            float r = 14;
            // One filled contour per corner: the square's corner minus the quarter arc.
            struct Corner {
                gui::Point at;
                gui::Point centre;
                float from;
            };
            float x0 = b.origin.x, y0 = b.origin.y, x1 = b.origin.x + b.size.width, y1 = b.origin.y + b.size.height;
            float pi = 3.14159265f;
            // Each entry holds the outer corner, the arc's centre and its start angle. With y
            // growing downwards, the top left arc starts at pi, the left edge, and a quarter turn
            // later reaches the top edge; the others continue clockwise.
            Corner list[4] = {
                { { x0, y0 }, { x0 + r, y0 + r }, pi },
                { { x1, y0 }, { x1 - r, y0 + r }, 1.5f * pi },
                { { x1, y1 }, { x1 - r, y1 - r }, 0 },
                { { x0, y1 }, { x0 + r, y1 - r }, 0.5f * pi },
            };
            for (auto const& k : list) {
                corners.move_to(k.at);
                corners.arc(k.centre, r, k.from, k.from + 0.5f * pi);
                corners.close();
            }
            window.paint_path(corners.fill(outside));
            gui::PathBuilder outline;
            ui::badge_path(outline, b, r, 0.5f);
            window.paint_path(outline.stroke(1, line));
        });
    // Covers the whole dashboard and is added there as the last child, so that it masks the
    // corners of the header, the pages and the card alike.
    c.absolute().top(0).left(0).right(0).bottom(0);
    return c;
}

}

gui::AnyElement render_welcome(gui::Window&, Cx& cx)
{
    static constexpr i18n::Message MESSAGE { "Each project gets its own terminals and meadows.", "每个项目有自己的终端与草地。", "プロジェクトごとに専用のターミナルと草地があります。" };
    static constexpr i18n::Message ADD { "Add Project…", "添加项目…", "プロジェクトを追加…" };
    auto panel = ui::empty_state(ui::Icon::FolderPlus, std::string(i18n::pick(MESSAGE)));
    // The framework clips children to the box, not to its rounded corners.
    panel.rounded(ui::RADIUS_PANEL).corner_smoothing(2);
    panel.child(ui::button("welcome-add", false)
            .child(std::string(i18n::pick(ADD)))
            .on_click(cx.listener([](Workspace& w, gui::ClickEvent const&, gui::Window& win, Cx& cx) { w.open_project(win, cx); })));
    return gui::div()
        .id("welcome")
        .flex()
        .flex_1()
        .mt(8)
        .bg(page_color())
        .border(1)
        .border_color(hairline())
        .rounded(ui::RADIUS_PANEL)
        .corner_smoothing(2)
        .overflow_hidden()
        .child(std::move(panel));
}

gui::AnyElement render_dashboard_page(Workspace& w, gui::Window& window, Cx& cx)
{
    auto project_handle = w.active_project();
    if (!project_handle)
        return render_welcome(window, cx);
    auto const& project = project_handle->read(cx);
    auto const* record = project.active_record();
    // The game, the meadow and the card all come from the record, so a project without an active
    // one gets the welcome panel too.
    if (!record)
        return render_welcome(window, cx);
    auto label = project.terminal_label(*record, project.active(), cx.app());
    auto agent = agent_of(record->terminal.read(cx));

    auto state = window.element_state_ptr<PageState>(window.global_id("dashboard-page"));
    bool reduce = cx.reduce_motion();
    // A spring can overshoot its target; the clamp keeps the value usable as a share and lets the
    // tests against 0 and 1 below tell a resting card from a moving one.
    float open = std::clamp(w.card_fold_spring().step(window, reduce, w.card_open() ? 1.0f : 0.0f), 0.0f, 1.0f);
    float max = std::clamp(w.card_max_spring().step(window, reduce, w.card_maximized() ? 1.0f : 0.0f), 0.0f, 1.0f);

    float direction = slide_direction(w.tab(), w.previous_tab());
    // The tab the window opens on is no switch: it is there from the first frame, rather than
    // fading in over what a restored history or terminal would already show.
    bool opening = window.frame_count() == 0 && state->pages.empty();
    auto frames = motion::step_pages(state->pages, w.tab(), direction, window, reduce || opening);

    auto& card = w.card_state();
    auto geometry = workspace::measure::page_layer(workspace::measure::PageCells { card.page_origin, card.page }, cx.weak_entity());

    auto floor = gui::div();
    floor.id("floor").relative().flex_1().min_h(0);
    // Clipping is lifted only while the card is between folded and open, because it moves to and
    // from its toggle button in the header, outside the floor.
    if (!(open > 0 && open < 1))
        floor.overflow_hidden();
    floor.on_drag_move<terminal::CardGrip>([weak = cx.weak_entity()](gui::DragMoveEvent<terminal::CardGrip> const& e, gui::Window&, gui::App& app) {
        weak.update(app, [&](Workspace& w, Cx& cx) { w.resize_card(*e.drag, e.bounds, e.event.position, cx); });
    });
    floor.child(std::move(geometry));
    // The views beneath keep their content out of the share of the floor the card covers.
    float floor_width = card.page->width;
    float cover = card_cover(floor_width, w.card().w) * open;
    w.set_card_cover(cover, cx);
    // The inset follows the fold: a cover of 0.4 at half open is 0.2, which on a floor of 1000
    // gives 200.
    float overlap = floor_width > 0 ? cover * floor_width : 0.0f;
    // Both views get the inset whichever tab is showing, so the one switched to already has the
    // right room.
    project.reader().update(cx, [overlap](reader::FileReader& r, gui::Context<reader::FileReader>& rcx) { r.set_header_inset(overlap, rcx); });
    project.git_view().update(cx, [overlap](git_view::GitView& v, gui::Context<git_view::GitView>& gcx) { v.set_right_inset(overlap, gcx); });
    for (auto const& frame : frames) {
        auto view = page_view(w, project, *record, frame.key);
        auto layer = gui::div();
        // Opposite insets move the layer without changing its width: an offset of 0.5 gives 12 on
        // the left and -12 on the right.
        layer.absolute().top(0).bottom(0).left(24 * frame.offset).right(-24 * frame.offset).opacity(frame.opacity);
        layer.child(gui::div().size_full().child(std::move(view)));
        // During a transition the page being left is still drawn; the occluding sheet keeps the
        // pointer from reaching it.
        if (!frame.active)
            layer.child(gui::div().absolute().inset(0).occlude());
        floor.child(std::move(layer));
    }
    // Added after the pages so that it lies above them, and not built at all once fully folded.
    if (open > 0)
        floor.child(terminal::render_terminal_card(card, card_commands(cx), record->terminal, agent ? std::optional<std::string_view>(*agent) : std::nullopt,
            window, open, max, cx.app()));

    return gui::div()
        .id("dashboard")
        .relative()
        .flex()
        .flex_col()
        .flex_1()
        .min_w(0)
        .mt(8)
        .bg(page_color())
        .rounded(ui::RADIUS_PANEL)
        .corner_smoothing(2)
        .overflow_hidden()
        .child(render_dashboard_header(w, label, agent ? std::optional<std::string_view>(*agent) : std::nullopt, window, cx))
        .child(std::move(floor))
        .child(border_overlay());
}

}
