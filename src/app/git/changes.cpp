/*
 * Turns the git model's status entries into a sectioned list of changes, and one chosen change
 * into a diff pane. Free functions do the stateless work: change_rows orders the entries into
 * rows, current_entry settles which of them is shown, and the diff helpers size and build the
 * diff's rows. ChangesView adds the state, namely the selected key, the loaded diff and two scroll
 * positions. A click or an arrow key goes through select to load_diff, which reads the diff in the
 * background and stores it for the next render; a change of the git model enters at load_diff
 * directly. Entry indices hold only for the status list they were computed from, so the selection
 * is kept as path and side.
 */
#include "app/git/changes.h"

#include <algorithm>
#include <cmath>

#include "app/shell/settings.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "base/utf8.h"
#include "gui/text_element.h"
#include "texts/messages.h"

#if __has_include("app/file_icons.h")
#include "app/files/file_icons.h"
// Defined only when the icon header exists, so that file_icon can choose its branch at compile
// time and the build works without that header.
#define TARVEL_HAS_FILE_ICONS 1
#endif

namespace git_changes {

namespace {

constexpr std::uint32_t GREEN = 0x2A9B4F;
constexpr std::uint32_t RED = 0xDC2627;
constexpr float ROW_RADIUS = 7.079646f;

// A function and not a constant: the pair is asked for at each use, so no colour is kept here from
// an earlier theme.
gui::Hsla muted() { return theme::pair(0x7C776F, 0x8E867B); }
gui::Hsla divider() { return theme::pair(0x35322E, 0xEDE6DC); }

}

gui::AnyElement file_icon(std::string_view name)
{
#ifdef TARVEL_HAS_FILE_ICONS
    return file_icons::icon_element(file_icons::icon_for_name(name));
#else
    (void)name;
    // The fallback ignores the name and takes the same 16 px for each file, so rows line up
    // whatever the file is called.
    return gui::div().flex_none().size(16).child(ui::icon(ui::Icon::FileText, 16, muted()));
#endif
}

PathParts split_path(std::string_view path)
{
    // For "src/app/main.cpp" the last slash is at 7, which gives the name "main.cpp" and the
    // directory "src/app"; the slash itself is in neither part. Both parts are copies, so the
    // result may outlive the path passed in.
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return { std::string(path), {} };
    return { std::string(path.substr(slash + 1)), std::string(path.substr(0, slash)) };
}

gui::Div line_counts(std::uint32_t added, std::uint32_t deleted)
{
    // The box needs a name because with_mono takes a non-const reference. Font and size are set on
    // the box, not on each count, so both counts share them.
    auto box = gui::div().flex().flex_none().gap(4).text_size(theme::ui_font_size() * 0.75f);
    with_mono(box);
    if (added != 0)
        box.child(gui::text("+" + std::to_string(added)).text_color(theme::rgb_to_hsla(GREEN)));
    if (deleted != 0)
        box.child(gui::text("\u2212" + std::to_string(deleted)).text_color(theme::rgb_to_hsla(RED)));
    return box;
}

// One colour serves twice, at 14% opacity behind the letter and at full strength for the letter,
// so callers pass only the colour from kind_look.
gui::Div status_badge(std::string_view letter, gui::Hsla color)
{
    return gui::div()
        .flex()
        .flex_none()
        .items_center()
        .justify_center()
        .size(16)
        .rounded(ROW_RADIUS)
        .bg(color.opacity(0.14f))
        .text_color(color)
        .text_size(theme::ui_font_size() * 0.75f)
        .font_weight(theme::emphasised_weight())
        .child(gui::text(std::string(letter)));
}

KindLook kind_look(git::ChangeKind kind)
{
    // There is no default case, so a compiler that warns about unhandled enum values can point
    // here when a kind is added. A value outside the cases falls through to the look of a modified
    // file.
    switch (kind) {
    case git::ChangeKind::Modified:
    case git::ChangeKind::TypeChanged:
        return { "M", 0xDB9A0D };
    case git::ChangeKind::Added:
        return { "A", GREEN };
    case git::ChangeKind::Deleted:
        return { "D", RED };
    case git::ChangeKind::Renamed:
        return { "R", 0x3A81D7 };
    case git::ChangeKind::Untracked:
        return { "U", GREEN };
    case git::ChangeKind::Conflicted:
        return { "!", RED };
    }
    return { "M", 0xDB9A0D };
}

std::string_view section_title(Section section)
{
    switch (section) {
    case Section::Staged:
        return i18n::staged();
    case Section::Tracked:
        return i18n::tracked();
    case Section::Untracked:
        return i18n::untracked();
    }
    return {};
}

// Makes one pass over the entries per section, so entries keep their status order inside a section
// and a section without entries gets no header. With entry 0 modified, 1 staged and 2 untracked,
// the rows are: Staged header, entry 1, Tracked header, entry 0, Untracked header, entry 2. Row
// numbers and entry indices therefore differ, and callers must not mix them.
std::vector<ChangeRow> change_rows(std::vector<git::StatusEntry> const& entries)
{
    auto in_section = [](git::StatusEntry const& e, Section s) {
        switch (s) {
        case Section::Staged:
            return e.staged;
        case Section::Tracked:
            return !e.staged && e.kind != git::ChangeKind::Untracked;
        case Section::Untracked:
            return e.kind == git::ChangeKind::Untracked;
        }
        return false;
    };
    std::vector<ChangeRow> rows;
    for (Section s : { Section::Staged, Section::Tracked, Section::Untracked }) {
        // The position the header will have if the section turns out to have entries. It is kept
        // as an index because later push_back calls may move the rows and would invalidate a
        // reference.
        size_t header = rows.size();
        size_t count = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!in_section(entries[i], s))
                continue;
            // The first match pushes the header, with a count of 0 that is filled in once the
            // section has been walked.
            if (count++ == 0)
                rows.push_back({ true, s, 0, 0 });
            rows.push_back({ false, s, 0, i });
        }
        if (count != 0)
            rows[header].count = count;
    }
    return rows;
}

std::optional<size_t> current_entry(std::vector<ChangeRow> const& rows, std::vector<git::StatusEntry> const& entries,
    std::optional<ChangeKey> const& selected)
{
    // Path and side must both match, since one path can be listed once as staged and once as not.
    // The result is an index into entries, not into rows. A selection that has left the list falls
    // through to the first non-header row, which is the top entry on screen and not necessarily
    // entry 0.
    if (selected) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].path == selected->path && entries[i].staged == selected->staged)
                return i;
    }
    for (auto const& row : rows)
        if (!row.header)
            return row.entry;
    return std::nullopt;
}

// ---- diff rows ----

float diff_font_size()
{
    // A size of zero or less in the settings counts as unset and becomes 14.
    float size = settings::global().terminal_font.size;
    return size > 0 ? size : 14.0f;
}

float diff_row_height()
{
    // Doubling, rounding and halving gives steps of 0.5: size 13 with line height 1.35 is 17.55,
    // doubled 35.1, rounded 35, so 17.5.
    return std::round(2 * diff_font_size() * settings::global().line_height) / 2;
}

int gutter_digits(git::FileDiff const& diff)
{
    // Starting at 1 gives an empty diff one digit. A side without a line number counts as 0 and so
    // never widens the column.
    std::uint32_t largest = 1;
    for (auto const& line : diff.lines)
        largest = std::max({ largest, line.old_line.value_or(0), line.new_line.value_or(0) });
    int digits = 1;
    // Each division by 10 that is still needed adds a digit: 1234 goes to 123, 12 and 1, three
    // steps, so 4 digits.
    for (std::uint32_t m = largest; m >= 10; m /= 10)
        ++digits;
    return digits;
}

size_t diff_row_count(git::FileDiff const& diff)
{
    // A clipped diff has one more row for the notice. With 500 lines the count is 501, and row 500
    // is the one render_diff_lines finds past the end of the lines.
    return diff.lines.size() + (diff.clipped ? 1 : 0);
}

std::string diff_line_text(git::DiffLine const& line)
{
    // Hunk text is returned before the tab replacement below, so tabs in it stay as they are.
    if (line.kind == git::DiffLineKind::Hunk)
        return "@@ " + line.text;
    std::string out;
    out.reserve(line.text.size());
    // A tab becomes four spaces whatever column it stands in, so "a\tb" and "abc\td" both get
    // four. The reserved size is therefore only a lower bound.
    for (char c : line.text) {
        if (c == '\t')
            out += "    ";
        else
            out += c;
    }
    return out;
}

// Builds only the rows in the range, while digits, font size and row height come from the caller,
// measured once for the whole diff. Measuring per range would let the number columns change width
// while scrolling.
std::vector<gui::AnyElement> render_diff_lines(git::FileDiff const& diff, gui::ItemRange range, int digits, float font_size, float row_height)
{
    // Every column is as wide as the widest number takes in the font the row is drawn in: an unseen
    // number of that many digits sizes it, and the row's own is laid over it, to the right.
    std::string widest(size_t(std::max(digits, 1)), '0');
    auto number_cell = [&](gui::ElementId id, std::optional<std::uint32_t> n) {
        // The 8 px gap is outside the digits' width: inside it, the digits would touch the next column.
        auto cell = gui::div().id(std::move(id)).relative().flex_none().pr(8).whitespace_nowrap().text_color(muted());
        cell.child(gui::div().invisible().child(gui::text(widest)));
        if (n)
            cell.child(gui::div().absolute().top(0).right(8).child(gui::text(std::to_string(*n))));
        return cell;
    };
    std::vector<gui::AnyElement> out;
    for (size_t i = range.start; i < range.end; ++i) {
        // An index past the last line can only be the extra row counted for a clipped diff; it
        // must be handled before diff.lines is indexed.
        if (i >= diff.lines.size()) {
            out.push_back(gui::div().flex().items_center().h(row_height).px(16).text_color(muted()).child(gui::text(std::string(i18n::git_diff_clipped()))));
            continue;
        }
        auto const& line = diff.lines[i];
        // Stays empty for context lines, which then get no background of their own.
        std::optional<gui::Hsla> tint;
        gui::Hsla marker_color = muted();
        gui::Hsla text_color = theme::color(4);
        std::string marker;
        switch (line.kind) {
        case git::DiffLineKind::Hunk:
            tint = theme::pair(0x262420, 0xF9F6F1);
            text_color = theme::color(14);
            break;
        case git::DiffLineKind::Context:
            break;
        case git::DiffLineKind::Added:
            tint = theme::rgb_to_hsla(GREEN, 0.1f);
            marker = "+";
            marker_color = theme::rgb_to_hsla(GREEN);
            break;
        case git::DiffLineKind::Deleted:
            tint = theme::rgb_to_hsla(RED, 0.1f);
            marker = "\u2212";
            marker_color = theme::rgb_to_hsla(RED);
            break;
        }
        // The tint runs to the pane's edge; the widest number keeps the columns' 8 px gap from it.
        auto row = gui::div().id({ "diff-line", i }).flex().flex_row().items_center().min_w(gui::relative(1)).h(row_height).pl(8);
        if (tint)
            row.bg(*tint);
        // Old number, new number, marker, text. The marker cell has a fixed width even when the
        // marker is empty, so the text of context and hunk lines starts in the same column as that
        // of changed lines.
        row.child(number_cell({ "diff-old", i }, line.old_line))
            .child(number_cell({ "diff-new", i }, line.new_line))
            .child(gui::div().flex_none().w(font_size).text_color(marker_color).child(gui::text(marker)))
            .child(gui::div().flex_none().whitespace_nowrap().pr(16).text_color(text_color).child(gui::text(diff_line_text(line))));
        out.push_back(std::move(row));
    }
    return out;
}

gui::UniformList diff_list(std::shared_ptr<git::FileDiff const> diff, gui::UniformListScrollHandle const& scroll)
{
    float size = diff_font_size();
    float height = diff_row_height();
    int digits = gutter_digits(*diff);
    size_t count = diff_row_count(*diff);
    // The callback holds its own shared pointer, so the diff it draws stays alive when the view
    // replaces m_diff. It also holds the measures, so the rows of one list agree with each other.
    auto list = gui::uniform_list("diff", count, [diff, digits, size, height](gui::ItemRange range, gui::Window&, gui::App&) {
        return render_diff_lines(*diff, range, digits, size, height);
    });
    list.track_scroll(scroll).flex_1().flex_basis(0).min_h(0).pt(8).pb(8).text_size(size);
    with_mono(list);
    return list;
}

// ---- the pane ----

gui::Entity<ChangesView> ChangesView::create(gui::Entity<git_state::GitState> git_state, gui::App& app)
{
    return app.new_entity<ChangesView>([&](gui::Context<ChangesView>& cx) { return ChangesView(git_state, cx); });
}

ChangesView::ChangesView(gui::Entity<git_state::GitState> git_state, gui::Context<ChangesView>& cx)
    : m_git_state(std::move(git_state))
    , m_focus_handle(cx.focus_handle())
{
    // Each notification of the git model ends in load_diff, which returns early when the change
    // and the generation are the ones already requested.
    m_observer = cx.observe(m_git_state, [](ChangesView& v, gui::Entity<git_state::GitState> const&, gui::Context<ChangesView>& cx) { v.load_diff(cx); });
    // The model may already hold a status, and the observer would act only on its next change.
    load_diff(cx);
}

std::optional<size_t> ChangesView::current_entry(gui::App const& app) const
{
    auto const& entries = m_git_state.read(app).status().entries;
    // The qualified name is needed: inside the class, current_entry alone finds this member and
    // not the free function.
    return git_changes::current_entry(change_rows(entries), entries, m_selected);
}

void ChangesView::select(size_t index, gui::Context<ChangesView>& cx)
{
    // The index is checked against the status as it is now, because a click handler may carry one
    // from an earlier, longer list.
    auto const& entries = m_git_state.read(cx).status().entries;
    if (index >= entries.size())
        return;
    // Has to be set before load_diff, which works out the current change from m_selected.
    m_selected = ChangeKey { entries[index].path, entries[index].staged };
    load_diff(cx);
    cx.notify();
}

// Compares the current change and the model's generation with those of the last request and starts
// a background read only when one differs. Key and generation are recorded at the start, not on
// arrival, so further calls during the read do not start it again. m_diff keeps the previous diff
// until the new one lands.
void ChangesView::load_diff(gui::Context<ChangesView>& cx)
{
    auto const& state = m_git_state.read(cx);
    if (!state.repo())
        return;
    auto const& entries = state.status().entries;
    auto current = git_changes::current_entry(change_rows(entries), entries, m_selected);
    // Nothing is listed, so the diff goes. The key is cleared with it, so that a change which
    // shows up later is loaded even if it is the same one as before.
    if (!current) {
        m_diff = nullptr;
        m_loaded_key.reset();
        return;
    }
    auto const& entry = entries[*current];
    ChangeKey key { entry.path, entry.staged };
    // Must be taken before m_loaded_key is overwritten below; the completion callback needs the
    // old comparison.
    bool same_key = m_loaded_key == key;
    if (same_key && m_loaded_generation == state.generation())
        return;
    m_loaded_key = key;
    m_loaded_generation = state.generation();
    ++m_diff_loads;
    // Storing the new task drops the older one, so a superseded answer never lands.
    m_diff_task = cx.spawn_background(
        [repo = *state.repo(), entry] {
            auto diff = git::diff::file_diff(repo, entry);
            return diff.is_ok() ? std::move(diff).value() : git::FileDiff {};
        },
        [same_key](ChangesView& v, git::FileDiff diff, gui::Context<ChangesView>& cx) {
            v.m_diff = std::make_shared<git::FileDiff const>(std::move(diff));
            // A reload of the same change, say after an edit to the file, keeps the reader's
            // place. A different change starts at the top, as the old offset means nothing in it.
            if (!same_key)
                v.m_diff_scroll.set_scroll_top(0);
            cx.notify();
        });
}

void ChangesView::on_row_click(size_t entry, gui::Window& window, gui::Context<ChangesView>& cx)
{
    // The key handler sits on the list column that tracks this focus handle, so taking the focus
    // here lets the arrow keys continue from the clicked row.
    m_focus_handle.focus(window);
    select(entry, cx);
}

void ChangesView::on_key_down(gui::KeyDownEvent const& event, gui::Window&, gui::Context<ChangesView>& cx)
{
    auto const& key = event.keystroke.key;
    // Other keys return before stop_propagation and stay available to other handlers.
    if (key != "down" && key != "up")
        return;
    auto const& entries = m_git_state.read(cx).status().entries;
    auto rows = change_rows(entries);
    // Parallel lists without the headers: order holds entry indices as shown on screen, positions
    // the matching row numbers. For rows header, entry 1, header, entry 0, header, entry 2 they
    // are 1, 0, 2 and 1, 3, 5. Down from entry 0 moves from place 1 to 2, scrolls to row 5 and
    // selects entry 2.
    std::vector<size_t> order;
    std::vector<size_t> positions;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].header) {
            order.push_back(rows[i].entry);
            positions.push_back(i);
        }
    }
    auto current = git_changes::current_entry(rows, entries, m_selected);
    // Past this check order is not empty, so order.size() - 1 below cannot wrap. The search finds
    // the current entry, because change_rows gives every entry a row.
    if (!current)
        return;
    size_t at = size_t(std::find(order.begin(), order.end(), *current) - order.begin());
    // Both ends clamp: down on the last entry and up on the first stay where they are, and the key
    // still counts as handled.
    if (key == "down")
        at = std::min(at + 1, order.size() - 1);
    else if (at > 0)
        --at;
    m_list_scroll.scroll_to_item(positions[at], gui::ScrollStrategy::Nearest);
    select(order[at], cx);
    cx.stop_propagation();
}

std::vector<gui::AnyElement> ChangesView::render_change_rows(gui::ItemRange range, std::vector<ChangeRow> const& rows,
    std::optional<size_t> current, gui::Context<ChangesView>& cx)
{
    auto const& entries = m_git_state.read(cx).status().entries;
    float ui = theme::ui_font_size();
    std::vector<gui::AnyElement> out;
    for (size_t i = range.start; i < range.end && i < rows.size(); ++i) {
        auto const& row = rows[i];
        // Headers take the same 30 px as entries, as the rows of a uniform list must share one
        // height.
        if (row.header) {
            out.push_back(gui::div()
                    .flex()
                    .items_end()
                    .gap(6)
                    .h(30)
                    .px(12)
                    .pb(4)
                    .text_size(ui * 0.75f)
                    .text_color(muted())
                    .child(gui::text(std::string(section_title(row.section))).font_weight(theme::emphasised_weight()))
                    .child(gui::text(std::to_string(row.count)).font_weight(int(settings::global().ui_font.weight))));
            continue;
        }
        // The rows were captured when the list was built, while the status is read anew here, so
        // an index may lie past the end of a list that has become shorter.
        if (row.entry >= entries.size())
            continue;
        auto const& entry = entries[row.entry];
        auto parts = split_path(entry.path);
        bool deleted = entry.kind == git::ChangeKind::Deleted;
        auto look = kind_look(entry.kind);
        // The name does not shrink but is capped at 55% of the row. The directory after it takes
        // what is left and is cut short first.
        auto name = gui::div().flex_none().max_w(gui::relative(0.55f)).truncate().text_color(theme::color(deleted ? 14 : 4)).child(gui::text(base::visible_name(parts.name)));
        if (deleted)
            name.line_through(theme::color(14));
        gui::Hsla hover = theme::pair(0x2E2B27, 0xF2ECE3);
        auto element = gui::div()
                           .id({ "change", i })
                           .flex()
                           .items_center()
                           .gap(6)
                           .h(30)
                           .w_full()
                           .px(8)
                           .rounded(ROW_RADIUS)
                           .cursor_pointer()
                           .text_size(ui * 0.875f);
        // Compares an optional with an index, so with no current entry no row is highlighted.
        if (current == row.entry)
            element.bg(theme::pair(0x2E2B27, 0xEDE6DC));
        element.hover([hover](gui::Style& s) { s.background = hover; })
            .on_click(cx.listener([entry_index = row.entry](ChangesView& v, gui::ClickEvent const&, gui::Window& w, gui::Context<ChangesView>& cx) {
                v.on_row_click(entry_index, w, cx);
            }))
            .child(file_icon(parts.name))
            .child(std::move(name))
            .child(gui::div().flex_1().min_w(0).truncate().text_size(ui * 0.75f).text_color(muted()).child(gui::text(base::visible_name(parts.directory))))
            .child(line_counts(entry.added, entry.deleted))
            .child(status_badge(look.letter, theme::rgb_to_hsla(look.rgb)));
        out.push_back(std::move(element));
    }
    return out;
}

gui::AnyElement ChangesView::render(gui::Window&, gui::Context<ChangesView>& cx)
{
    auto const& state = m_git_state.read(cx);
    // Until discovery has finished, a missing repository is not yet an answer; the code goes on
    // and, with no entries, shows the reading message instead.
    if (!state.repo() && state.discovered())
        return ui::empty_state(ui::Icon::FileText, std::string(i18n::git_not_repository()));
    auto const& entries = state.status().entries;
    if (entries.empty())
        return ui::empty_state(ui::Icon::CheckCircle, std::string(state.loaded() ? i18n::git_tree_clean() : i18n::git_reading_status()));

    auto rows = change_rows(entries);
    // The selection is resolved on each render, so the highlighted row and the title follow the
    // present status even when the selected change has gone.
    auto current = git_changes::current_entry(rows, entries, m_selected);
    float ui = theme::ui_font_size();

    auto list = gui::uniform_list(cx.entity(), "changes", rows.size(),
        [rows, current](ChangesView& v, gui::ItemRange range, gui::Window&, gui::Context<ChangesView>& cx) {
            return v.render_change_rows(range, rows, current, cx);
        });
    list.track_scroll(m_list_scroll).size_full().p(4);

    auto list_column = gui::div()
                           .id("changes-pane")
                           .key_context("GitChanges")
                           .track_focus(m_focus_handle)
                           .on_key_down(cx.listener(&ChangesView::on_key_down))
                           .flex()
                           .flex_col()
                           .w(360)
                           .h_full()
                           .flex_none()
                           .border_r(1)
                           .border_color(divider())
                           .bg(theme::pair(0x0F0E0C, 0xFCFAF6))
                           .child(std::move(list));

    auto column = gui::div().flex().flex_col().size_full().bg(theme::pair(0x1E1D1A, 0xFFFDFB));
    if (current) {
        auto const& entry = entries[*current];
        auto look = kind_look(entry.kind);
        auto parts = split_path(entry.path);
        // An entry with an old path is titled "old → new"; the badge, the icon and the counts are
        // those of the entry itself.
        auto title = base::visible_name(entry.old_path ? *entry.old_path + " \u2192 " + entry.path : entry.path);
        column.child(gui::div()
                .flex()
                .items_center()
                .gap(8)
                .h(40)
                .px(16)
                .border_b(1)
                .border_color(divider())
                .flex_none()
                .child(status_badge(look.letter, theme::rgb_to_hsla(look.rgb)))
                .child(file_icon(parts.name))
                .child(gui::div().min_w(0).truncate().text_size(ui * 0.875f).text_color(theme::pair(0xF8F5F1, 0x1A150F)).child(gui::text(title)))
                .child(line_counts(entry.added, entry.deleted))
                .child(gui::div().flex_1())
                .child(gui::div().flex_none().text_size(ui * 0.75f).text_color(muted()).child(gui::text(std::string(entry.staged ? i18n::staged() : i18n::git_working_tree())))));
    }
    // A null diff means none has landed yet, and a blank filler holds the space. The binary flag
    // is tested before the lines, so that a binary file without lines gets its own message and not
    // the one for missing textual changes.
    if (!m_diff)
        column.child(gui::div().flex_1());
    else if (m_diff->binary)
        column.child(ui::empty_state(ui::Icon::FileText, std::string(i18n::git_binary_file())));
    else if (m_diff->lines.empty())
        column.child(ui::empty_state(ui::Icon::FileText, std::string(i18n::git_no_textual_changes())));
    else
        column.child(diff_list(m_diff, m_diff_scroll));

    // The list column keeps its 360 px and the diff takes the rest. The zero minimum width lets
    // that side be narrower than its longest diff line, which would otherwise push the layout
    // wider.
    return gui::div()
        .flex()
        .flex_row()
        .size_full()
        .child(std::move(list_column))
        .child(gui::div().flex_1().flex_basis(0).min_w(0).h_full().child(std::move(column)));
}

}
