/*
 * Matches a typed query against the project's file list and shows the hits, or the file tree while
 * the query is blank. An edit goes through on_key to start_search, which takes the current list
 * from the git model and runs search_worker in the background; store_hits then swaps in the result
 * and render draws it. The query, the list last searched and the selection live in FileSearch, and
 * a change in the git model leads back to start_search when the list differs.
 */
#include "app/files/file_search.h"

#include <algorithm>

#include "app/kit/edge.h"
#include "app/files/file_icons.h"
#include "app/kit/fonts.h"
#include "app/kit/keys.h"
#include "app/kit/search_field.h"
#include "app/kit/theme.h"
#include "app/shell/keymap.h"
#include "base/utf8.h"
#include "git/fuzzy.h"
#include "gui/div.h"
#include "texts/i18n.h"

namespace file_search {

namespace {

constexpr i18n::Message PLACEHOLDER { "Search files", "搜索文件", "ファイルを検索" };
constexpr i18n::Message INDEXING { "Indexing files…", "正在为文件建索引…", "ファイルを索引中…" };
constexpr i18n::Message NO_MATCH { "No matching files", "没有匹配的文件", "一致するファイルがありません" };

constexpr float HIT_HEIGHT = 28;

}

// Splits the path at its last slash and turns code point positions into byte ranges. For
// src/app/main.cpp the name starts at byte 8 and the directory ends at 7, so positions 0 and 8
// give the directory range 0 to 1 and the name range 0 to 1.
Hit make_hit(std::string const& path, std::vector<std::uint64_t> const& positions)
{
    Hit hit;
    size_t slash = path.rfind('/');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t dir_end = name_start;
    // Repeated slashes go with the separator: a//b gives the directory a, and /x gives an empty
    // one.
    while (dir_end > 0 && path[dir_end - 1] == '/')
        --dir_end;
    auto next = positions.begin();
    std::uint64_t index = 0;
    // One pass over both lists: index counts code points while pos moves by bytes. Positions must
    // rise strictly, since one that repeats or steps back is never met again and the ones after it
    // are lost.
    for (size_t pos = 0; pos < path.size() && next != positions.end(); ++index) {
        size_t start = pos;
        base::utf8_next(path, pos);
        if (index != *next)
            continue;
        ++next;
        // A matched separator slash lands in the directory's ranges just past the directory's
        // text; match_colour leaves that range out.
        if (start < name_start)
            hit.dir_ranges.push_back({ start, pos });
        else
            hit.name_ranges.push_back({ start - name_start, pos - name_start });
    }
    hit.path = std::make_shared<std::string const>(path);
    hit.name = std::make_shared<std::string const>(path.substr(name_start));
    hit.dir = std::make_shared<std::string const>(path.substr(0, dir_end));
    return hit;
}

std::vector<Hit> search_worker(std::string query, Files files)
{
    std::vector<Hit> hits;
    if (!files)
        return hits;
    for (auto const& match : git::fuzzy::fuzzy_find(query, *files, HIT_LIMIT))
        hits.push_back(make_hit((*files)[match.index], match.positions));
    return hits;
}

gui::Text match_colour(std::string const& name, std::vector<ByteRange> const& ranges)
{
    // Drawn with its control characters escaped; the ranges follow into the escaped text.
    auto at = [&](size_t offset) { return base::visible_name(std::string_view(name).substr(0, offset)).size(); };
    auto text = base::visible_name(name);
    std::vector<gui::TextHighlight> highlights;
    auto colour = theme::pair(0xFFCB70, 0xC48D0E);
    int weight = theme::emphasised_weight();
    for (auto const& r : ranges) {
        // Leaves out empty ranges and ones that begin at or past the end, which also keeps the
        // substr in at() within bounds.
        if (r.start >= name.size() || r.end <= r.start)
            continue;
        gui::TextHighlight h;
        h.start = at(r.start);
        h.end = at(std::min(r.end, name.size()));
        h.style.color = colour;
        h.style.font_weight = weight;
        highlights.push_back(std::move(h));
    }
    return gui::styled_text(std::move(text), std::move(highlights));
}

gui::Entity<FileSearch> FileSearch::create(gui::Entity<git_state::GitState> git, gui::Entity<file_tree::FileTree> tree, gui::App& app)
{
    return app.new_entity<FileSearch>([&](gui::Context<FileSearch>& cx) {
        FileSearch search;
        search.m_focus = cx.focus_handle();
        search.m_git = git;
        search.m_tree = tree;
        search.m_git_observation = cx.observe(git, [](FileSearch& self, gui::Entity<git_state::GitState> const&, gui::Context<FileSearch>& cx) {
            self.on_files_changed(cx);
        });
        return search;
    });
}

Files FileSearch::request_files(gui::Context<FileSearch>& cx)
{
    Files files;
    m_git.update(cx, [&](git_state::GitState& git, gui::Context<git_state::GitState>& gcx) { files = git.request_files(gcx); });
    return files;
}

void FileSearch::focus(gui::Window& window, gui::Context<FileSearch>& cx)
{
    m_focus.focus(window);
    (void)request_files(cx);
    cx.notify();
}

void FileSearch::start_search(gui::Context<FileSearch>& cx)
{
    // The list is asked for again on each search and kept, so that on_files_changed can tell
    // whether a newer one has come since.
    m_files = request_files(cx);
    // A blank query ends the search: the hits are emptied, the task is let go and render goes back
    // to the tree. Both places trim, so a query of spaces counts as blank.
    if (base::trim(m_query).empty()) {
        m_hits = std::make_shared<std::vector<Hit> const>();
        m_search_task = {};
        m_searching = false;
        return;
    }
    m_searching = true;
    // The task has its own query and list, so later edits do not reach it. Assigning m_search_task
    // replaces the previous task, and the old hits stay on screen until store_hits runs.
    m_search_task = cx.spawn_background([query = m_query, files = m_files] { return search_worker(query, files); },
        [](FileSearch& self, std::vector<Hit> hits, gui::Context<FileSearch>& cx) { self.store_hits(std::move(hits), cx); });
}

void FileSearch::store_hits(std::vector<Hit> hits, gui::Context<FileSearch>& cx)
{
    m_searching = false;
    m_hits = std::make_shared<std::vector<Hit> const>(std::move(hits));
    // A new result may be shorter than the old one, so the selection and the scroll position go
    // back to the first hit.
    m_selected = 0;
    m_scroll.scroll_to_item(0, gui::ScrollStrategy::Top);
    cx.notify();
}

void FileSearch::open_hit(size_t index, gui::Context<FileSearch>& cx)
{
    // m_selected can be left over from a longer list, after Escape for instance, so the index is
    // tested here and not by the callers.
    if (index >= m_hits->size())
        return;
    m_selected = index;
    // The list's paths are joined to the git model's root to give the tree a full path. The tree
    // sends the open event, so its listeners serve hits and tree rows alike.
    auto path = m_git.read(cx.app()).root() / *(*m_hits)[index].path;
    m_tree.update(cx, [&](file_tree::FileTree& tree, gui::Context<file_tree::FileTree>& tcx) { tree.emit_open(path, tcx); });
}

void FileSearch::on_key(gui::KeyDownEvent const& event, gui::Window&, gui::Context<FileSearch>& cx)
{
    using search_field::KeyOutcome;
    // A name being typed into the tree's rename field is no query.
    if (m_tree.read(cx.app()).rename())
        return;
    auto outcome = search_field::handle_key(m_query, event.keystroke, cx.app());
    switch (outcome) {
    case KeyOutcome::Edited:
        start_search(cx);
        break;
    case KeyOutcome::Up:
    case KeyOutcome::Down:
        if (!m_hits->empty()) {
            size_t n = m_hits->size();
            // Adding n before taking 1 keeps the unsigned value from going below zero: with 5
            // hits, Up from 0 gives (0 + 4) % 5 = 4 and Down from 4 gives 0. The test for empty
            // hits avoids a division by zero.
            m_selected = outcome == KeyOutcome::Up ? (m_selected + n - 1) % n : (m_selected + 1) % n;
            m_scroll.scroll_to_item(m_selected, gui::ScrollStrategy::Center);
        }
        break;
    case KeyOutcome::Enter:
        open_hit(m_selected, cx);
        break;
    case KeyOutcome::Escape:
        m_query.clear();
        m_composing.clear();
        m_hits = std::make_shared<std::vector<Hit> const>();
        m_search_task = {};
        m_searching = false;
        break;
    // Returns before stop_propagation, so keys the field has no use for can reach other handlers.
    case KeyOutcome::Ignored:
        return;
    }
    cx.stop_propagation();
    cx.notify();
}

void FileSearch::on_files_changed(gui::Context<FileSearch>& cx)
{
    // Git notifications that leave the list alone must not rerun the match; start_search stores
    // the list it used, which is what this compares with.
    if (!m_query.empty() && m_git.read(cx.app()).files() != m_files)
        start_search(cx);
}

gui::AnyElement FileSearch::render_hit(size_t index, gui::Context<FileSearch>& cx)
{
    auto const& hit = (*m_hits)[index];
    bool selected = index == m_selected;
    auto row = gui::div();
    row.id({ "search-hit", index })
        .flex()
        .flex_row()
        .items_center()
        .gap(6)
        .w_full()
        .h(HIT_HEIGHT)
        .px(8)
        .rounded(7.0796f)
        .cursor_pointer()
        .text_size(theme::ui_font_size() * 0.875f)
        .text_color(selected ? theme::pair(0xF8F5F1, 0x1A150F) : theme::pair(0xC2BDB6, 0x59534A));
    if (selected)
        row.bg(theme::pair(0x2E2B27, 0xEDE6DC));
    else
        row.hover([bg = theme::pair(0x262420, 0xF2ECE3)](gui::Style& s) { s.background = bg; });
    // The name keeps its natural width up to the whole row, and the directory takes what is left
    // and is cut first.
    row.child(file_icons::icon_element(file_icons::icon_for_name(*hit.name)))
        .child(gui::div().flex_none().max_w(gui::relative(1)).overflow_hidden().child(match_colour(*hit.name, hit.name_ranges).truncate()))
        .child(gui::div()
                .flex_1()
                .min_w(0)
                .overflow_hidden()
                .text_size(theme::ui_font_size() * 0.75f)
                .text_color(theme::pair(0x7C776F, 0x8E867B))
                .child(match_colour(*hit.dir, hit.dir_ranges).truncate()))
        .on_click(cx.listener([index](FileSearch& self, gui::ClickEvent const&, gui::Window&, gui::Context<FileSearch>& cx) {
            self.open_hit(index, cx);
            cx.notify();
        }));
    return row;
}

gui::AnyElement FileSearch::render(gui::Window& window, gui::Context<FileSearch>& cx)
{
    bool focused = m_focus.is_focused(window);
    auto root = gui::div();
    root.key_context("FileSearch").track_focus(m_focus).on_key_down(cx.listener(&FileSearch::on_key)).size_full().flex().flex_col();

    // Ctrl+P rather than Ctrl+F: the key that belongs to file search alone.
    auto const& table = keymap::KEY_BINDINGS;
    auto search_row = std::find_if(table.begin(), table.end(), [](keymap::KeymapEntry const& e) { return e.keystrokes == "secondary-p"; });
    std::string const hint = search_row == table.end() ? std::string() : ui::keystroke_label(keymap::hint_keystrokes(*search_row, window));
    root.child(gui::div()
            .id("file-search")
            .flex_none()
            .px(6)
            .pb(6)
            .cursor_text()
            .on_click(cx.listener([](FileSearch& self, gui::ClickEvent const&, gui::Window& window, gui::Context<FileSearch>& cx) { self.focus(window, cx); }))
            .child(search_field::render(m_query, i18n::pick(PLACEHOLDER), std::string_view(hint), focused,
                { m_focus,
                    search_field::edits(
                        cx, [](FileSearch& s) { return std::tie(s.m_query, s.m_composing); },
                        [](FileSearch& s, gui::Window&, gui::Context<FileSearch>& cx) { s.start_search(cx); }),
                    m_composing })));

    if (base::trim(m_query).empty()) {
        root.child(gui::div().flex_1().min_h(0).child(gui::AnyElement(m_tree)));
        return root;
    }
    if (m_hits->empty()) {
        bool indexing = !m_files || m_files->empty();
        root.child(gui::div()
                .flex_1()
                .min_h(0)
                .px(12)
                .py(8)
                .text_size(theme::ui_font_size() * 0.75f)
                .text_color(theme::pair(0x7C776F, 0x8E867B))
                .child(gui::text(std::string(i18n::pick(indexing ? INDEXING : NO_MATCH)))));
        return root;
    }
    auto const& state = *m_scroll.state();
    // If item_height is not above 0 the fixed height stands in. With 50 hits of 28 px, a viewport
    // of 400 and a scroll of 990, 1400 − 400 − 990 leaves 10 px below, so the lower fade is 10 px
    // tall and the upper one stops at 24.
    float content = float(m_hits->size()) * (state.item_height > 0 ? state.item_height : HIT_HEIGHT);
    float top = std::max(0.f, state.scroll_top);
    float bottom = std::max(0.f, content - state.viewport_height - top);
    root.child(gui::div()
            .relative()
            .flex_1()
            .min_h(0)
            .child(gui::uniform_list(cx.entity(), "search-hits", m_hits->size(),
                [](FileSearch& self, gui::ItemRange range, gui::Window&, gui::Context<FileSearch>& cx) {
                    std::vector<gui::AnyElement> rows;
                    // The range is held to the current hits as well, since render_hit indexes
                    // m_hits without a check.
                    for (size_t i = range.start; i < range.end && i < self.m_hits->size(); ++i)
                        rows.push_back(self.render_hit(i, cx));
                    return rows;
                })
                    .track_scroll(m_scroll)
                    .size_full())
            .child(edge::fades(theme::color(0), std::min(top, 24.f), std::min(bottom, 24.f))));
    return root;
}

}
