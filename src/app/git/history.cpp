/*
 * Draws the commit list with its rails and keeps the selection that the detail pane beside it
 * follows. Clicks, arrow keys and parent chips end in select_commit, which records a hash and
 * calls load_detail; that reads the commit in the background and stores a detail or an error, then
 * asks for a redraw. Selection is held as a hash and turned into a row by selected_index, so it
 * survives a changed list. render takes one snapshot per frame, and the list callback builds its
 * rows from that.
 */
#include "app/git/history.h"

#include <algorithm>
#include <chrono>

#include "app/kit/fonts.h"
#include "app/git/changes.h"
#include "app/git/detail.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/kit/glyphs.h"
#include "base/clock.h"
#include "gui/canvas.h"
#include "gui/text_element.h"
#include "texts/messages.h"

namespace git_history {

// Picks the first band that fits and divides with the remainder dropped: 90 seconds is 1 minute,
// 13 days is 1 week. Months count as 30 days and years as 365, so 364 days reads as 12 months.
std::string relative_time_label(std::int64_t then, std::int64_t now)
{
    std::int64_t d = now - then;
    size_t lang = i18n::language_index();
    auto count = [&](std::int64_t n, std::string_view one, std::string_view many) {
        return i18n::plural(lang, std::uint64_t(n), one, many);
    };
    // A time ahead of now gives a negative difference and also lands here, so the unsigned
    // conversions further down see positive numbers.
    if (d < 60)
        return std::string(i18n::time_now());
    if (d < 3600)
        return count(d / 60, i18n::time_min_ago(), i18n::time_min_ago());
    if (d < 86400)
        return count(d / 3600, i18n::time_hour_ago(), i18n::time_hours_ago());
    if (d < 604800)
        return count(d / 86400, i18n::time_day_ago(), i18n::time_days_ago());
    if (d < 2592000)
        return count(d / 604800, i18n::time_week_ago(), i18n::time_weeks_ago());
    if (d < 31536000)
        return i18n::months_ago(std::uint64_t(d / 2592000));
    return i18n::years_ago(std::uint64_t(d / 31536000));
}

// A wall clock set before its epoch gives 0 instead of a negative time.
std::int64_t now_seconds()
{
    auto since = base::clock().wall().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return std::max<std::int64_t>(seconds, 0);
}

// The prefixes are tested before the plain names: "HEAD -> main" becomes the current branch
// "main", while a bare "HEAD" is detached. The returned text is a view into decoration, which has
// to outlive it.
RefLook classify_ref(std::string_view decoration, RemoteNames const& remotes)
{
    if (decoration.size() >= 8 && decoration.starts_with("HEAD -> "))
        return { RefKind::CurrentBranch, decoration.substr(8) };
    if (decoration.size() >= 5 && decoration.starts_with("tag: "))
        return { RefKind::Tag, decoration.substr(5) };
    if (decoration == "HEAD")
        return { RefKind::DetachedHead, decoration };
    // A slash in the name proves nothing, since local branches may have one too. The full name
    // must be among the known remote names, otherwise it counts as local.
    if (remotes.contains(std::string(decoration)))
        return { RefKind::RemoteBranch, decoration };
    return { RefKind::LocalBranch, decoration };
}

namespace {

// The colour is captured by value because the canvas paints after this function has returned.
gui::AnyElement branch_glyph(gui::Hsla color, float size)
{
    return gui::canvas([](gui::Bounds, gui::Window&) {}, [color](gui::Bounds bounds, gui::Window& window) {
        workspace::glyphs::paint_branch_glyph(bounds, color, window);
    })
        .w(size)
        .h(size)
        .flex_none();
}

}

gui::Div ref_badge(std::string_view decoration, gui::Hsla lane_color, RemoteNames const& remotes)
{
    auto look = classify_ref(decoration, remotes);
    // In a narrow row the name gives way to an ellipsis rather than being cut at its start.
    auto badge = gui::div()
                     .flex()
                     .flex_shrink(1)
                     .min_w(0)
                     .items_center()
                     .gap(4)
                     .h(20)
                     .px(6)
                     .rounded(7.079646f)
                     .text_size(theme::ui_font_size() * 0.75f)
                     .font_weight(theme::emphasised_weight());
    gui::Hsla inverted_text = theme::pair(0x0F0E0C, 0xFFFDFB);
    gui::Hsla amber = theme::rgb_to_hsla(0xF8BA3F);
    switch (look.kind) {
    case RefKind::CurrentBranch:
        badge.bg(theme::pair(0xF8F5F1, 0x1A150F))
            .text_color(inverted_text)
            .child(gui::div().size(6).rounded_full().flex_none().bg(amber))
            .child(branch_glyph(inverted_text, 11.9f));
        break;
    case RefKind::Tag: {
        gui::Hsla brown = theme::rgb_to_hsla(0x64470E);
        badge.bg(theme::pair(0x2D200A, 0xFFF2DC))
            .border(1)
            .border_color(amber.with_alpha(0.45f))
            .text_color(brown)
            .child(gui::div().flex_none().size(11.9f).child(ui::icon(ui::Icon::Tag, 11.9f, brown)));
        break;
    }
    case RefKind::DetachedHead:
        badge.bg(theme::pair(0xF8F5F1, 0x1A150F)).text_color(inverted_text);
        break;
    case RefKind::RemoteBranch:
        badge.border(1).border_color(theme::pair(0x403D37, 0xDED6C9)).text_color(theme::pair(0xA9A49C, 0x766F65));
        break;
    case RefKind::LocalBranch:
        // The local branch badge borrows the colour of its commit's lane, which ties it to the
        // rail drawn in the same row.
        badge.bg(lane_color.with_alpha(0.16f)).border_l(2).border_color(lane_color).text_color(lane_color).child(branch_glyph(lane_color, 11.9f));
        break;
    }
    // Added after the switch so that the name follows whatever dot or icon the kind has put in.
    badge.child(gui::div().min_w(0).truncate().child(gui::text(std::string(look.text))));
    return badge;
}

// ---- the pane ----

gui::Entity<HistoryView> HistoryView::create(gui::Entity<git_state::GitState> git_state, gui::App& app)
{
    return app.new_entity<HistoryView>([&](gui::Context<HistoryView>& cx) { return HistoryView(git_state, cx); });
}

HistoryView::HistoryView(gui::Entity<git_state::GitState> git_state, gui::Context<HistoryView>& cx)
    : m_git_state(std::move(git_state))
    , m_focus(cx.focus_handle())
    , m_select_spring(motion::Spring::create(1, 4349.792f, 131.906f))
{
    // The rows show the state's refs and lanes: they draw again on every change, even when the detail stays.
    m_observer = cx.observe(m_git_state, [](HistoryView& v, gui::Entity<git_state::GitState> const&, gui::Context<HistoryView>& cx) {
        v.load_detail(cx);
        cx.notify();
    });
    // The observer answers to later changes; this call covers a state that already holds commits.
    load_detail(cx);
}

// Empty just when there are no commits, so a result means the list can be indexed. With no
// selection, or a selected hash that is gone from the list, it falls back to row 0.
std::optional<size_t> HistoryView::selected_index(gui::App const& app) const
{
    auto const& commits = m_git_state.read(app).commits();
    if (!commits || commits->empty())
        return std::nullopt;
    if (!m_selected)
        return 0;
    // The last search is remembered for this list and hash, since the function is called on every
    // render and key press. A miss is remembered too, as an empty row, and is not searched again
    // until the list or the selection changes.
    if (!m_found || m_found->commits != commits || m_found->hash != *m_selected) {
        m_found = FoundRow { commits, *m_selected, std::nullopt };
        for (size_t i = 0; i < commits->size() && !m_found->row; ++i)
            if ((*commits)[i].hash == *m_selected)
                m_found->row = i;
    }
    return m_found->row.value_or(0);
}

void HistoryView::select_commit(size_t row, gui::Context<HistoryView>& cx)
{
    auto commits = m_git_state.read(cx).commits();
    if (!commits || row >= commits->size())
        return;
    auto const& hash = (*commits)[row].hash;
    // Choosing the same commit again does not replay the animation, but it does bring back a path
    // that Escape has hidden.
    if (m_selected != hash) {
        m_selected = hash;
        git_rails::restart_from_zero(m_select_spring, cx.now());
    }
    m_path_shown = true;
    // Must come after m_selected is set, because load_detail finds its commit through
    // selected_index.
    load_detail(cx);
    cx.notify();
}

void HistoryView::on_row_click(size_t row, gui::Window& window, gui::Context<HistoryView>& cx)
{
    m_focus.focus(window);
    select_commit(row, cx);
}

// For jumps from the detail pane, where the target row may be out of view; on_row_click needs no
// scrolling because its row is under the pointer.
void HistoryView::select_and_centre(size_t row, gui::Window& window, gui::Context<HistoryView>& cx)
{
    m_focus.focus(window);
    m_list_scroll.scroll_to_item(row, gui::ScrollStrategy::Center);
    select_commit(row, cx);
}

void HistoryView::on_key(gui::KeyDownEvent const& event, gui::Window&, gui::Context<HistoryView>& cx)
{
    auto const& key = event.keystroke.key;
    if (key == "escape") {
        // Escape is consumed just when there is a path to hide; otherwise it travels on to the
        // surrounding handlers.
        if (m_path_shown) {
            m_path_shown = false;
            cx.notify();
            cx.stop_propagation();
        }
        return;
    }
    if (key != "down" && key != "up")
        return;
    auto current = selected_index(cx);
    if (!current)
        return;
    size_t count = m_git_state.read(cx).commits()->size();
    // Stops at both ends: with 5 commits, down from row 4 gives min(5, 4) = 4, and up from row 0
    // stays at 0. The subtraction from count cannot wrap, because a current row implies a list
    // that isn't empty.
    size_t next = key == "down" ? std::min(*current + 1, count - 1) : (*current > 0 ? *current - 1 : 0);
    m_list_scroll.scroll_to_item(next, gui::ScrollStrategy::Nearest);
    select_commit(next, cx);
    cx.stop_propagation();
}

// Brings the detail in line with the selected row and may be called as often as wanted: it returns
// early when that commit is already shown or on its way. The former detail stays on screen until
// the new answer lands.
void HistoryView::load_detail(gui::Context<HistoryView>& cx)
{
    auto row = selected_index(cx);
    if (!row)
        return;
    auto const& state = m_git_state.read(cx);
    std::string hash = (*state.commits())[*row].hash;
    if (m_detail && m_detail->hash == hash) {
        // Back on the commit already shown: a load started for another one must not land.
        m_detail_task = {};
        m_loading.reset();
        return;
    }
    // Changes of the git state also call this function; without the test each one would restart a
    // load still under way for the same commit.
    if (m_detail_task.is_pending() && m_loading == hash)
        return;
    if (!state.repo())
        return;
    // Pins the selection when it came from the fallback to row 0, so it stays with this commit
    // when newer ones arrive above. The completion below also compares against it.
    m_selected = hash;
    m_loading = hash;
    ++m_detail_loads;
    // Replacing the task drops the pending load, whose answer then never lands.
    using Loaded = std::pair<std::shared_ptr<git::CommitDetail const>, std::string>;
    // The background part works on its own copies of the repository and hash and touches no
    // member; the second function gets the view and stores the result.
    m_detail_task = cx.spawn_background(
        [repo = *state.repo(), hash]() -> Loaded {
            auto detail = git::commit_detail(repo, hash);
            if (detail.is_ok())
                return { std::make_shared<git::CommitDetail const>(std::move(detail).value()), {} };
            auto const& error = detail.error();
            return { nullptr, error.output.empty() ? error.full() : error.output };
        },
        [hash](HistoryView& v, Loaded loaded, gui::Context<HistoryView>& cx) {
            // The selection can have moved on while git was running, and an answer for another
            // commit must not replace what is shown.
            if (v.m_selected != hash)
                return;
            // Cleared on failure as well, so a later change of the state can try the same commit
            // again.
            v.m_loading.reset();
            // On failure this stores null, which removes the former detail and lets detail_error
            // speak. The error is kept with its hash so that it isn't shown for another commit.
            v.m_detail = std::move(loaded.first);
            if (v.m_detail)
                v.m_detail_error.reset();
            else
                v.m_detail_error.emplace(hash, std::move(loaded.second));
            v.m_detail_scroll.set_offset({ 0, 0 });
            cx.notify();
        });
}

// Gives the error just while no detail is held and the selected row is still the commit that
// failed; for another commit the pane shows its waiting state.
std::optional<std::string> HistoryView::detail_error(gui::App const& app) const
{
    if (m_detail || !m_detail_error)
        return std::nullopt;
    auto row = selected_index(app);
    auto const& commits = m_git_state.read(app).commits();
    if (!row || !commits || *row >= commits->size() || (*commits)[*row].hash != m_detail_error->first)
        return std::nullopt;
    return m_detail_error->second;
}

// Called by the uniform list for the range of rows it needs. The figures shared by the rows come
// from the snapshot, so the rows of one frame agree on time, lanes and animation.
std::vector<gui::AnyElement> HistoryView::render_commit_rows(gui::ItemRange range, RowsSnapshot const& snap, gui::Context<HistoryView>& cx)
{
    std::vector<gui::AnyElement> out;
    if (!snap.commits)
        return out;
    auto const& commits = *snap.commits;
    float ui = theme::ui_font_size();
    // Must match the width that render uses as the list's flex basis. With snap.lanes at 3 it is
    // four spacings.
    float rails_width = float(snap.lanes + 1) * git_rails::LANE_SPACING;
    for (size_t i = range.start; i < range.end && i < commits.size(); ++i) {
        auto const& commit = commits[i];
        // The graph may be missing or cover fewer rows than the list; such a row has a null entry
        // and takes the colour of lane 0.
        git::GraphRow const* graph_row = snap.graph && i < snap.graph->size() ? &(*snap.graph)[i] : nullptr;
        // Shared ownership keeps the rails alive for the paint callback, which runs after this
        // loop has moved on.
        auto rails = std::make_shared<git_rails::RowRails>(
            m_rails.row_rails(i, commit, graph_row, snap.selected, snap.lanes, snap.head_pulse_running, snap.springs, snap.select));
        bool selected = snap.selected == i;
        gui::Hsla lane = git_rails::lane_color(graph_row ? graph_row->color : 0);

        auto subject = gui::div()
                           .max_w(gui::relative(1))
                           .min_w(0)
                           .truncate()
                           .text_size(ui * 0.875f)
                           .text_color(theme::color(commit.parents.size() >= 2 ? 13 : 4))
                           .child(gui::text(commit.subject));
        if (selected)
            subject.font_weight(theme::emphasised_weight());

        auto meta = gui::div()
                        .flex()
                        .items_center()
                        .justify_end()
                        .gap(6)
                        .max_w(gui::relative(1))
                        .min_w(0)
                        .overflow_hidden()
                        .text_size(ui * 0.75f)
                        .text_color(theme::pair(0x7C776F, 0x8E867B));
        for (auto const& decoration : commit.refs)
            meta.child(ref_badge(decoration, lane, *snap.remotes));
        auto hash = gui::div().flex_none().child(gui::text(commit.short_hash));
        git_changes::with_mono(hash);
        // The time gives way first, to an ellipsis: cut at its start it would read as another time.
        meta.child(gui::div().flex_shrink(1).min_w(0).truncate().child(gui::text(relative_time_label(commit.time, snap.now)))).child(std::move(hash));

        auto row = gui::div()
                       .id({ "commit", i })
                       .w_full()
                       .h(git_rails::ROW_HEIGHT)
                       .flex()
                       .flex_row()
                       .items_center()
                       .cursor_pointer();
        if (selected)
            row.bg(theme::pair(0x2D200A, 0xFFF2DC, 0.6f));
        gui::Hsla hover = theme::pair(0x2E2B27, 0xF2ECE3, 0.7f);
        row.hover([hover](gui::Style& s) { s.background = hover; })
            .on_hover(cx.listener([i, hash = commit.hash](HistoryView& v, bool const& inside, gui::Window&, gui::Context<HistoryView>&) {
                if (inside)
                    v.m_pointer_row = { i, hash };
                else if (v.m_pointer_row && v.m_pointer_row->first == i)
                    v.m_pointer_row.reset();
            }))
            .on_click(cx.listener([i](HistoryView& v, gui::ClickEvent const&, gui::Window& w, gui::Context<HistoryView>& cx) { v.on_row_click(i, w, cx); }))
            .child(gui::div()
                    .flex_1()
                    .flex_basis(0)
                    .min_w(0)
                    .h_full()
                    .flex()
                    .flex_col()
                    .justify_center()
                    .items_end()
                    .gap(2)
                    .pl(16)
                    .pr(10)
                    .child(std::move(subject))
                    .child(std::move(meta)))
            .child(gui::div()
                    .flex_none()
                    .w(rails_width)
                    .h(git_rails::ROW_HEIGHT)
                    .bg(theme::pair(0x262420, 0xF9F6F1, 0.35f))
                    .child(gui::canvas([](gui::Bounds, gui::Window&) {}, [rails](gui::Bounds bounds, gui::Window& window) {
                        git_rails::paint_rails(*rails, bounds, window);
                    }).size_full()));
        out.push_back(std::move(row));
    }
    return out;
}

// Scrolls by as many rows as the commit under the pointer has moved, so it stays under the pointer
// when the list is replaced. From row 10 to 13 with rows 30 high, the scroll top grows by 90.
void HistoryView::keep_pointer_row(std::vector<git::Commit> const& before, std::vector<git::Commit> const& after)
{
    if (!m_pointer_row)
        return;
    auto [row, hash] = *m_pointer_row;
    // The recorded row counts just if it still names the same commit in the old list; otherwise
    // the distance moved would be wrong.
    if (row >= before.size() || before[row].hash != hash)
        return;
    auto now = std::find_if(after.begin(), after.end(), [&](git::Commit const& c) { return c.hash == hash; });
    if (now == after.end())
        return;
    // Both sides become floats before the subtraction, because a commit can move up: 7 − 10 must
    // give −3, and unsigned arithmetic would wrap.
    auto moved = static_cast<float>(now - after.begin()) - static_cast<float>(row);
    // Until the list has measured its rows the item height is not positive, and the fixed row
    // height stands in.
    float height = m_list_scroll.state()->item_height > 0 ? m_list_scroll.state()->item_height : git_rails::ROW_HEIGHT;
    m_list_scroll.set_scroll_top(m_list_scroll.scroll_top() + moved * height);
    m_pointer_row = { static_cast<size_t>(now - after.begin()), hash };
}

gui::AnyElement HistoryView::render(gui::Window& window, gui::Context<HistoryView>& cx)
{
    auto const& state = m_git_state.read(cx);
    // Before discovery has finished, a missing repository proves nothing yet, so that case falls
    // through to the reading message below.
    if (!state.repo() && state.discovered())
        return ui::empty_state(ui::Icon::FileText, std::string(i18n::git_not_repository()));
    auto commits = state.commits();
    if (!commits || commits->empty())
        return ui::empty_state(ui::Icon::Clock, std::string(state.history_loaded() ? i18n::git_no_commits() : i18n::git_reading_history()));

    // The scroll is corrected just when the list being replaced was a preview. This has to run
    // before the two members below are overwritten and before the new list is built.
    if (m_shown_preview && m_shown_commits && commits != m_shown_commits)
        keep_pointer_row(*m_shown_commits, *commits);
    m_shown_commits = commits;
    m_shown_preview = state.history_preview();

    // With the path hidden, the rails get no key although the commit stays selected.
    std::optional<std::string> path_key = m_path_shown ? m_selected : std::nullopt;
    RowsSnapshot snap;
    // Comes before the rows are built: the lane count it returns sets the rail width and is passed
    // to row_rails for each row.
    snap.lanes = m_rails.prepare(commits, state.graph(), path_key, theme::is_dark(), cx.now());
    bool reduce = cx.reduce_motion();
    snap.springs = m_rails.step_springs(window, reduce);
    snap.select = m_select_spring.step(window, reduce, 1.0f);
    snap.head_pulse_running = snap.springs.head < 1;
    snap.now = now_seconds();
    snap.selected = selected_index(cx);
    snap.commits = commits;
    snap.graph = state.graph();
    snap.remotes = state.remotes();

    float rails_width = float(snap.lanes + 1) * git_rails::LANE_SPACING;
    // The snapshot is captured by value because the list calls back after render has set it up. A
    // uniform list counts on equal heights, which the rows keep with ROW_HEIGHT.
    auto list = gui::uniform_list(cx.entity(), "history", commits->size(),
        [snap](HistoryView& v, gui::ItemRange range, gui::Window&, gui::Context<HistoryView>& cx) { return v.render_commit_rows(range, snap, cx); });
    list.track_scroll(m_list_scroll).size_full();

    // Both halves grow equally, but the list starts from the rails' width: in 1000 with rails of
    // 100, the list gets 550 and the detail 450. Keys reach on_key through m_focus, which a click
    // on a row or a parent takes.
    return gui::div()
        .id("history-pane")
        .key_context("GitHistory")
        .track_focus(m_focus)
        .on_key_down(cx.listener(&HistoryView::on_key))
        .size_full()
        .flex()
        .flex_row()
        .child(gui::div().flex_grow(1).flex_shrink(1).flex_basis(rails_width).min_w(0).h_full().child(std::move(list)))
        .child(gui::div().flex_grow(1).flex_shrink(1).flex_basis(0).min_w(0).h_full().child(git_detail::render_commit_detail(*this, window, cx)));
}

}
