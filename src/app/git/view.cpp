/*
 * Draws the git page: a header with the branch, the people pile and two tabs, above the pane of
 * the chosen tab. Data comes from the shared git state, whose notifications redraw the view. The
 * header is laid out over two frames: invisible layers record where the branch group, the tabs and
 * the bar lie, a change in that record asks for another draw, and the next draw places the pile
 * from it. The right inset must be applied alike to the header's padding, the pane's padding and
 * the pile's centring.
 */
#include "app/git/view.h"

#include <algorithm>

#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/kit/glyphs.h"
#include "app/kit/measure.h"
#include "texts/i18n.h"

namespace git_view {

namespace {

constexpr i18n::Message HISTORY { "History", "历史", "履歴" };
constexpr i18n::Message CHANGES { "Changes ({})", "改动 ({})", "変更 ({})" };
constexpr i18n::Message UP_TO_DATE { "Up to date", "已同步", "最新" };
constexpr i18n::Message NO_GIT { "no git", "无 git", "gitなし" };
constexpr i18n::Message DETACHED { "detached", "游离", "デタッチ" };

// The colours are functions, so theme::pair is asked at each call and not once at start-up.
gui::Hsla page_bg() { return theme::pair(0x1E1D1A, 0xFFFDFB); }
gui::Hsla primary() { return theme::pair(0xF8F5F1, 0x1A150F); }
gui::Hsla muted() { return theme::pair(0x7C776F, 0x8E867B); }
gui::Hsla secondary() { return theme::pair(0xA9A49C, 0x766F65); }
gui::Hsla hairline() { return theme::pair(0x35322E, 0xEDE6DC); }

// The measured record lives while the header is drawn; the view re-renders on each change of it.
struct RoomHolder {
    gui::Entity<HeaderRoom> room;
    gui::Subscription observation;
};

// Puts the value in place of the first "{}" only: "Changes ({})" with "3" gives "Changes (3)". A
// pattern without the mark comes back unchanged.
std::string fill(std::string_view pattern, std::string const& value)
{
    std::string out(pattern);
    if (auto at = out.find("{}"); at != std::string::npos)
        out.replace(at, 2, value);
    return out;
}

}

// Centres the pile in the bar less its inset, keeping 8 from the branch group and from the tabs.
// With BarX 0, BarWidth 800, no inset, LeftEnd 200, TabsX 600 and a pile of 100, the limits are
// 208 and 492, so x is 350 and the room 384.
FacepilePlace place_facepile(HeaderRoom const& room, float right_inset, float facepile)
{
    auto const& v = room.values;
    float lo = v[HeaderRoom::LeftEnd] + 8;
    float hi = v[HeaderRoom::TabsX] - 8 - facepile;
    float centre = v[HeaderRoom::BarX] + (v[HeaderRoom::BarWidth] - right_inset) / 2 - facepile / 2;
    FacepilePlace place;
    // The upper limit is applied last, so when the space is too narrow and hi falls below lo, the
    // pile keeps clear of the tabs and runs into the branch side instead. std::clamp would be
    // undefined with crossed limits.
    place.x = std::min(std::max(centre, lo), hi);
    // A TabsX of zero counts as not measured yet, and the room stays unset so that the caller
    // leaves the pile's width limit alone.
    if (v[HeaderRoom::TabsX] > 0)
        place.room = std::max(0.0f, (v[HeaderRoom::TabsX] - 8) - (v[HeaderRoom::LeftEnd] + 8));
    return place;
}

// Returns nothing only when discovery has answered without a repository, and an empty string while
// the first answer is pending. Callers must keep the two apart, as branch_text does.
std::optional<std::string> branch_label(git_state::GitState const& git)
{
    if (!git.repo() && git.discovered())
        return std::nullopt;
    // Until git has answered nothing is known: an empty status would read as detached.
    if (!git.loaded())
        return std::string();
    if (git.status().branch)
        return *git.status().branch;
    // The log starts with the newest branch tip, which need not be HEAD.
    auto const& head = git.status().head;
    if (!head)
        return std::string(i18n::pick(DETACHED));
    // The list is null until a graph is stored, and holds a limited number of commits, so HEAD may
    // be missing from it; the first seven characters of the hash then stand in.
    if (auto const& commits = git.commits())
        for (auto const& c : *commits)
            if (c.hash == *head)
                return c.short_hash;
    return head->substr(0, 7);
}

std::string branch_text(git_state::GitState const& git) { return branch_label(git).value_or(std::string(i18n::pick(NO_GIT))); }

gui::Canvas branch_glyph(float size, gui::Hsla color)
{
    // The colour is captured by value because painting happens after this function has returned.
    auto canvas = gui::canvas([](gui::Bounds, gui::Window&) { }, [color](gui::Bounds bounds, gui::Window& window) { workspace::glyphs::paint_branch_glyph(bounds, color, window); });
    canvas.w(size).h(size).flex_none();
    return canvas;
}

gui::Div count_badge(std::string_view arrow, uint32_t count)
{
    return gui::div()
        .flex_none()
        .px(6)
        .rounded(7.0796f)
        .bg(theme::pair(0x262420, 0xF9F6F1))
        .text_size(theme::ui_font_size() * 0.75f)
        .font_family(theme::mono_font(false).family)
        .text_color(secondary())
        .child(std::string(arrow) + std::to_string(count));
}

gui::Entity<GitView> GitView::create(gui::Entity<git_state::GitState> git, gui::Entity<git_changes::ChangesView> changes,
    gui::Entity<git_history::HistoryView> history, gui::Entity<git_people::Facepile> facepile, gui::App& app)
{
    return app.new_entity<GitView>([&](gui::Context<GitView>& cx) {
        GitView v;
        v.m_git_state = git;
        v.m_changes_view = changes;
        v.m_history_view = history;
        v.m_facepile = facepile;
        // The subscription is kept in the view so that the observation lasts as long as the view
        // does.
        v.m_observation = cx.observe(git, [](GitView&, gui::Entity<git_state::GitState> const&, gui::Context<GitView>& cx) { cx.notify(); });
        return v;
    });
}

void GitView::set_tab(GitTab tab, gui::Context<GitView>& cx)
{
    m_tab = tab;
    cx.notify();
}

void GitView::set_right_inset(float width, gui::Context<GitView>& cx)
{
    // An unchanged width asks for no redraw, so a caller may pass it on every frame without
    // keeping the window drawing.
    if (width == m_right_inset)
        return;
    m_right_inset = width;
    cx.notify();
}

gui::AnyElement GitView::render(gui::Window& window, gui::Context<GitView>& cx)
{
    // Only the chosen tab's view enters the element tree; the other stays alive through its
    // handle.
    auto pane = m_tab == GitTab::History ? gui::AnyElement(m_history_view) : gui::AnyElement(m_changes_view);
    return gui::div()
        .id("git-view")
        .flex()
        .flex_col()
        .size_full()
        .bg(page_bg())
        .child(render_header(window, cx))
        .child(gui::div().id("git-pane").flex().flex_col().flex_1().min_h(0).pr(m_right_inset).child(std::move(pane)));
}

gui::Div GitView::tab_button(gui::ElementId id, std::string label, GitTab value, gui::Context<GitView>& cx) const
{
    bool active = m_tab == value;
    auto button = gui::div();
    button.id(std::move(id)).flex().flex_row().items_center().h(24).px(10).rounded(7.0796f).cursor_pointer().text_size(theme::small_text());
    if (active) {
        button.bg(page_bg()).text_color(primary()).font_weight(theme::emphasised_weight()).shadow({ { primary().with_alpha(0.08f), { 0, 1 }, 2, 0, false } });
    } else {
        button.text_color(secondary()).hover([](gui::Style& s) { s.text.color = primary(); });
    }
    // The handler captures the tab's value, not the button, which is rebuilt on each draw.
    button.on_click(cx.listener([value](GitView& self, gui::ClickEvent const&, gui::Window&, gui::Context<GitView>& cx) { self.set_tab(value, cx); }));
    button.child(std::move(label));
    return button;
}

gui::AnyElement GitView::render_header(gui::Window& window, gui::Context<GitView>& cx)
{
    // The record is kept under the element's id from frame to frame. It is made and observed only
    // on the first draw; a new one each time would lose the last measures.
    auto holder = window.element_state_ptr<RoomHolder>(window.global_id("git-header-room"));
    if (!holder->room) {
        holder->room = cx.new_entity<HeaderRoom>([](gui::Context<HeaderRoom>&) { return HeaderRoom(); });
        holder->observation = cx.observe(holder->room, [](GitView&, gui::Entity<HeaderRoom> const&, gui::Context<GitView>& cx) { cx.notify(); });
    }
    auto room = holder->room;
    auto const& git = m_git_state.read(cx);
    auto const& status = git.status();
    float small = theme::ui_font_size() * 0.75f;
    using workspace::measure::Edge;
    using workspace::measure::room_layer;

    auto group = gui::div();
    // The group may shrink below its content, and within it the label alone gives way, by
    // truncating, since the glyph, the note and the badges are fixed.
    group.id("git-branch").relative().flex().flex_row().items_center().gap(8).min_w(0).flex_shrink(1);
    group.child(branch_glyph(16, primary()));
    auto label = branch_text(git);
    group.child(gui::div().id("git-branch-label").min_w(0).truncate().text_size(theme::small_text()).font_weight(theme::emphasised_weight()).text_color(primary()).child(std::move(label)));
    // Ahead and behind mean something only against an upstream. A diverged branch, say 2 ahead and
    // 1 behind, shows both badges and no up-to-date note.
    if (status.upstream) {
        auto note = [&](std::string text) { return gui::div().flex_none().whitespace_nowrap().text_size(small).text_color(muted()).child(std::move(text)); };
        group.child(note("→ " + *status.upstream).id("git-upstream"));
        if (status.ahead == 0 && status.behind == 0)
            group.child(note(std::string(i18n::pick(UP_TO_DATE))).id("git-up-to-date"));
        if (status.ahead > 0)
            group.child(count_badge("↑", status.ahead).id("git-ahead"));
        if (status.behind > 0)
            group.child(count_badge("↓", status.behind).id("git-behind"));
    }
    // Measures the group's right edge after any truncation, which is where the pile's free space
    // begins.
    group.child(room_layer(room, HeaderRoom::LeftEnd, Edge::Right));

    auto tabs = gui::div();
    tabs.id("git-tabs").relative().flex().flex_row().flex_none().items_center().gap(2).p(2).rounded(10.6195f).bg(theme::pair(0x1E1D1A, 0xF9F6F1)).border(1).border_color(hairline());
    tabs.child(tab_button("git-history", std::string(i18n::pick(HISTORY)), GitTab::History, cx));
    tabs.child(tab_button("git-changes", fill(i18n::pick(CHANGES), std::to_string(status.entries.size())), GitTab::Changes, cx));
    tabs.child(room_layer(room, HeaderRoom::TabsX, Edge::Left));

    // The room comes from the last frame's measures of the branch and the tabs, which a new
    // people list leaves as they were; the pile's own width is this frame's, so a pile that
    // grew is not drawn over the tabs for a frame.
    auto place = place_facepile(room.read(cx), m_right_inset, 0);
    // The first placement passes a width of zero because the room does not depend on it. The limit
    // must be set before shown_width is read below, or the pile would be placed by a width it no
    // longer has.
    if (place.room) {
        float width = *place.room;
        m_facepile.update(cx, [width](git_people::Facepile& f, gui::Context<git_people::Facepile>& fcx) { f.set_max_width(width, fcx); });
    }
    place = place_facepile(room.read(cx), m_right_inset, m_facepile.read(cx).shown_width(window, cx.app()));
    auto bar_x = room.read(cx).values[HeaderRoom::BarX];
    auto facepile_box = gui::div();
    // The box is positioned from the header's own left edge, so the bar's x is taken off: x 550 in
    // a bar at 200 gives 350. Being absolute, it takes no part in the row's layout, so the pile's
    // width cannot move the branch or the tabs it is measured against.
    facepile_box.id("git-facepile-box").absolute().top(0).bottom(0).left(place.x - bar_x).flex().flex_row().items_center();
    facepile_box.child(gui::div().relative().flex_none().child(gui::AnyElement(m_facepile)));

    return gui::div()
        .id("git-header")
        .relative()
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(8)
        .h(40)
        .pl(16)
        .pr(m_right_inset + 16)
        .border_b(1)
        .border_color(hairline())
        .bg(page_bg())
        .child(room_layer(room, HeaderRoom::BarX, Edge::Left))
        .child(room_layer(room, HeaderRoom::BarWidth, Edge::Width))
        .child(std::move(group))
        .child(gui::div().flex_1())
        .child(std::move(tabs))
        .child(std::move(facepile_box));
}

}
