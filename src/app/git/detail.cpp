/*
 * Builds the pane for one commit as a tree of gui elements, from the HistoryView passed in and the
 * git state behind it. The loaded detail supplies message, author, parents and files; badges,
 * parent subjects and lane colours come from the commit list and graph, so a commit absent from
 * that list still renders, with plainer colours and no badges. Without a detail the pane shows an
 * error or a waiting state. The text helpers cut hashes and messages into pieces for the renderer.
 * A click on a listed parent goes back to HistoryView::select_and_centre, which may start another
 * load.
 */
#include "app/git/detail.h"

#include "app/kit/fonts.h"
#include "app/git/changes.h"
#include "app/git/history.h"
#include "app/git/rails.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "base/utf8.h"
#include "gui/text_element.h"
#include "texts/messages.h"

namespace git_detail {

// Steps through the text one character at a time and then cuts at the byte offset reached, so a
// multi-byte character is not split. For a plain hash and n = 8 that offset is 8; a shorter text
// ends the loop early.
std::string take_chars(std::string_view text, size_t n)
{
    size_t pos = 0;
    for (size_t k = 0; k < n && pos < text.size(); ++k)
        base::utf8_next(text, pos);
    return std::string(text.substr(0, pos));
}

// The subject is a view into the string passed in, not a copy, so that string must outlive the
// result. "Fix\n\nWhy\n" gives "Fix" and "Why": the blank line between them goes with the
// trimming.
Message split_message(std::string_view message)
{
    auto feed = message.find('\n');
    if (feed == std::string_view::npos)
        return { message, {} };
    return { message.substr(0, feed), base::trim(message.substr(feed + 1)) };
}

// Returns views into body, which must stay alive while they are used. "a\r\n\nb" gives "a", "" and
// "b": blank lines inside the text are kept.
std::vector<std::string_view> body_lines(std::string_view body)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < body.size()) {
        auto feed = body.find('\n', start);
        size_t end = feed == std::string_view::npos ? body.size() : feed;
        auto line = body.substr(start, end - start);
        // A carriage return is dropped just when a line feed follows it; one at the very end of
        // the text stays.
        if (feed != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (feed == std::string_view::npos)
            break;
        // With "a\n" start becomes 2, the size of the text, so the loop ends without adding an
        // empty line.
        start = feed + 1;
    }
    return lines;
}

namespace {

constexpr float CHIP_RADIUS = 7.079646f;

// The text pairs run from light to dark, the reverse of the frame's background pair, so the text
// contrasts with the pane whichever side the theme picks.
gui::Hsla primary() { return theme::pair(0xF8F5F1, 0x1A150F); }
gui::Hsla secondary() { return theme::pair(0xA9A49C, 0x766F65); }
gui::Hsla muted() { return theme::pair(0x7C776F, 0x8E867B); }

// Keeps its full width in a flex row, so a hash or date is not squeezed. It returns the Div itself
// so that callers can still chain a colour.
gui::Div mono_text(std::string text)
{
    auto box = gui::div().flex_none().child(gui::text(std::move(text)));
    git_changes::with_mono(box);
    return box;
}

}

gui::AnyElement render_commit_detail(git_history::HistoryView& history, gui::Window&, gui::Context<git_history::HistoryView>& cx)
{
    auto frame = gui::div()
                     .size_full()
                     .rounded(24.778761f)
                     .bg(theme::pair(0x0F0E0C, 0xFCFAF6))
                     .border(1)
                     .border_color(theme::pair(0x35322E, 0xEDE6DC))
                     .overflow_hidden();
    auto const& detail = history.detail();
    // No detail means either that nothing has been loaded yet or that the load failed;
    // detail_error answers just for the commit selected now.
    if (!detail) {
        auto error = history.detail_error(cx.app());
        if (!error)
            return frame.child(ui::empty_state(ui::Icon::Clock, ""));
        // Git's words as it wrote them, line by line, with nothing in them that could move or hide text.
        auto said = gui::div().id("commit-detail-error").flex().flex_col().items_center().gap(2).px(20).max_w(gui::relative(1)).text_size(theme::ui_font_size() * 0.75f).text_color(muted());
        git_changes::with_mono(said);
        size_t lines = 0;
        for (auto line : git::split(*error, '\n')) {
            if (base::trim(line).empty())
                continue;
            // Blank lines were skipped before this count, so they use up none of the twelve lines
            // shown.
            if (++lines > 12)
                break;
            said.child(gui::div().max_w(gui::relative(1)).text_center().child(gui::text(base::display_safe(line, 400))));
        }
        return frame.child(ui::empty_state(ui::Icon::AlertCircle, std::string(i18n::git_commit_unreadable())).child(std::move(said)));
    }

    auto const& state = history.git_state().read(cx);
    auto commits = state.commits();
    auto graph = state.graph();
    // A linear search by hash, run once for the commit and once per parent. It finds nothing when
    // no list is loaded or the commit lies outside it, and callers rely on a found row meaning
    // that commits may be dereferenced.
    auto find_row = [&](std::string const& hash) -> std::optional<size_t> {
        if (!commits)
            return std::nullopt;
        for (size_t i = 0; i < commits->size(); ++i)
            if ((*commits)[i].hash == hash)
                return i;
        return std::nullopt;
    };
    // The graph may be absent or shorter than the list, hence the bounds check. The empty result
    // lets callers pick their own fallback colour.
    auto graph_color = [&](size_t row) -> std::optional<gui::Hsla> {
        if (graph && row < graph->size())
            return git_rails::lane_color((*graph)[row].color);
        return std::nullopt;
    };

    float ui = theme::ui_font_size();
    int strong = theme::emphasised_weight();
    auto const& remotes = *state.remotes();
    auto index = find_row(detail->hash);
    // Three cases: a row with a graph entry takes its lane's colour, a row without one takes theme
    // colour 4, and a commit not in the list takes the primary text colour.
    gui::Hsla lane = index ? graph_color(*index).value_or(theme::color(4)) : primary();
    // The parts are views into detail->message, so they are copied into std::string where they are
    // handed to text elements.
    auto message = split_message(detail->message);

    auto column = gui::div().flex().flex_col().gap(12).p(20);

    // A zero basis with no minimum width lets a long subject wrap beside the dot instead of
    // pushing the row wider. The row aligns at the top, so the dot's margin brings it down towards
    // the first line.
    column.child(gui::div()
            .flex()
            .items_start()
            .gap(8)
            .child(gui::div().size(10).rounded_full().mt(6).flex_none().bg(lane))
            .child(gui::div().flex_1().flex_basis(0).min_w(0).text_size(ui).font_weight(strong).text_color(primary()).child(gui::text(std::string(message.subject)))));

    auto who = gui::div().flex().flex_col().min_w(0).child(gui::div().truncate().text_size(ui * 0.875f).font_weight(strong).text_color(primary()).child(gui::text(detail->author)));
    if (!detail->email.empty())
        who.child(gui::div().truncate().text_size(ui * 0.75f).text_color(muted()).child(gui::text(detail->email)));
    column.child(gui::div().flex().items_center().gap(10).child(ui::avatar_initials(detail->author, 32)).child(std::move(who)));

    column.child(gui::div()
            .flex()
            .flex_wrap()
            .items_center()
            .gap(6)
            .text_size(ui * 0.75f)
            .text_color(secondary())
            .child(gui::div().flex_none().size(14).child(ui::icon(ui::Icon::Clock, 14, muted())))
            .child(gui::text(git_history::relative_time_label(detail->time, git_history::now_seconds())))
            .child(gui::text("•"))
            .child(mono_text(detail->date).text_color(muted()))
            .child(gui::text("•"))
            .child(mono_text(take_chars(detail->hash, 8)).text_color(muted())));

    // The refs are read from the list row, not from the detail.
    if (index && !(*commits)[*index].refs.empty()) {
        auto refs = gui::div().flex().flex_wrap().gap(6);
        for (auto const& decoration : (*commits)[*index].refs)
            refs.child(git_history::ref_badge(decoration, lane, remotes));
        column.child(std::move(refs));
    }

    if (!message.body.empty()) {
        auto block = gui::div()
                         .flex()
                         .flex_col()
                         .p(12)
                         .rounded(10.619469f)
                         .bg(theme::pair(0x262420, 0xF9F6F1))
                         .text_size(ui * 0.875f)
                         .text_color(secondary());
        // The minimum height keeps blank lines of the message visible as gaps, since an empty text
        // might otherwise take no room.
        for (auto line : body_lines(message.body))
            block.child(gui::div().min_h(ui * 0.875f).child(gui::text(std::string(line))));
        column.child(std::move(block));
    }

    // A root commit has no parents and skips this section; two or more parents make it a merge.
    if (!detail->parents.empty()) {
        column.child(gui::div()
                .text_size(ui * 0.75f)
                .font_weight(strong)
                .text_color(muted())
                .child(gui::text(std::string(detail->parents.size() >= 2 ? i18n::git_merge_of() : i18n::git_parent()))));
        // The negative margin cancels the chips' padding of 8: their content lines up with the
        // rest of the column while the hover background reaches past it.
        auto chips = gui::div().flex().flex_col().mx(-8);
        for (size_t i = 0; i < detail->parents.size(); ++i) {
            auto const& parent = detail->parents[i];
            auto row = find_row(parent);
            // A muted dot marks a parent outside the list. Such a chip shows its short hash with
            // an empty subject and gets no hover, arrow or click below.
            gui::Hsla dot = row ? graph_color(*row).value_or(theme::color(14)) : muted();
            auto chip = gui::div()
                            .id({ "parent", i })
                            .flex()
                            .items_center()
                            .gap(8)
                            .h(28)
                            .px(8)
                            .rounded(CHIP_RADIUS)
                            .text_size(ui * 0.875f)
                            .child(gui::div().size(8).rounded_full().flex_none().bg(dot))
                            .child(mono_text(take_chars(parent, 8)).text_color(secondary()))
                            .child(gui::div().flex_1().flex_basis(0).min_w(0).truncate().text_color(primary()).child(gui::text(row ? (*commits)[*row].subject : std::string())));
            if (row) {
                gui::Hsla hover = theme::pair(0x2E2B27, 0xF2ECE3);
                chip.cursor_pointer()
                    .hover([hover](gui::Style& s) { s.background = hover; })
                    .child(gui::div().flex_none().size(14).child(ui::icon(ui::Icon::ChevronRightSm, 14, muted())))
                    .on_click(cx.listener([j = *row](git_history::HistoryView& v, gui::ClickEvent const&, gui::Window& w, gui::Context<git_history::HistoryView>& cx) {
                        // The listener carries the row number as it was when drawn, not the hash.
                        // select_commit ignores a number past the end of the list.
                        v.select_and_centre(j, w, cx);
                    }));
            }
            chips.child(std::move(chip));
        }
        column.child(std::move(chips));
    }

    // Totals over the changed files: +3 −1 and +10 −0 show as +13 −1.
    std::uint32_t added = 0, deleted = 0;
    for (auto const& file : detail->files) {
        added += file.added;
        deleted += file.deleted;
    }
    column.child(gui::div()
            .flex()
            .items_center()
            .gap(8)
            .pt(4)
            .child(gui::div()
                    .text_size(ui * 0.75f)
                    .font_weight(strong)
                    .text_color(muted())
                    .child(gui::text(i18n::plural(i18n::language_index(), detail->files.size(), i18n::git_file_changed(), i18n::git_files_changed()))))
            .child(git_changes::line_counts(added, deleted)));

    auto files = gui::div().flex().flex_col().mx(-8);
    for (size_t i = 0; i < detail->files.size(); ++i) {
        auto const& file = detail->files[i];
        auto parts = git_changes::split_path(file.path);
        // For a file with an old path, the grey text is its directory, a left arrow and that old
        // path in full; otherwise it is the directory alone.
        auto secondary_text = base::visible_name(file.old_path ? parts.directory + " \u2190 " + *file.old_path : parts.directory);
        // A list to read, not to click: no hover and no pointer.
        files.child(gui::div()
                .id({ "commit-file", i })
                .flex()
                .items_center()
                .gap(6)
                .h(28)
                .px(8)
                .rounded(CHIP_RADIUS)
                .text_size(ui * 0.875f)
                .child(git_changes::file_icon(parts.name))
                .child(gui::div().flex_none().text_color(primary()).child(gui::text(base::visible_name(parts.name))))
                .child(gui::div().flex_1().flex_basis(0).min_w(0).truncate().text_size(ui * 0.75f).text_color(muted()).child(gui::text(secondary_text)))
                .child(git_changes::line_counts(file.added, file.deleted)));
    }
    column.child(std::move(files));

    // The scroll handle belongs to the history pane, so the position survives redraws; load_detail
    // sets it back to the top when a load lands.
    return frame.child(gui::div().id("commit-detail").size_full().overflow_y_scroll().track_scroll(history.detail_scroll()).child(std::move(column)));
}

}
