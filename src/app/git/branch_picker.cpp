#include "app/git/branch_picker.h"

#include <algorithm>

#include "app/kit/fonts.h"
#include "app/git/history.h"
#include "app/git/people.h"
#include "app/git/view.h"
#include "app/kit/search_field.h"
#include "app/kit/theme.h"
#include "app/kit/toast.h"
#include "app/kit/widgets.h"
#include "base/utf8.h"
#include "git/fuzzy.h"
#include "gui/styled.h"
#include "gui/text_element.h"
#include "texts/i18n.h"

namespace branch_picker {

namespace {

constexpr i18n::Message LOCAL { "Local Branches", "本地分支", "ローカルブランチ" };
constexpr i18n::Message REMOTE { "Remote Branches", "远程分支", "リモートブランチ" };
constexpr i18n::Message STASHES { "Stashes", "贮藏", "スタッシュ" };
constexpr i18n::Message BRANCHES_TAB { "Branches", "分支", "ブランチ" };
constexpr i18n::Message FILTER_BRANCHES { "Filter branches", "筛选分支", "ブランチを絞り込む" };
constexpr i18n::Message FILTER_STASHES { "Filter stashes", "筛选贮藏", "スタッシュを絞り込む" };
constexpr i18n::Message NO_BRANCHES { "No branches", "没有分支", "ブランチがありません" };
constexpr i18n::Message NO_STASHES { "No stashes", "没有贮藏", "スタッシュがありません" };
constexpr i18n::Message SWITCHING { "Switching…", "正在切换…", "切り替え中…" };
constexpr i18n::Message COULD_NOT_SWITCH { "Could not switch to {}", "无法切换到 {}", "{}に切り替えられません" };

gui::Hsla muted() { return theme::pair(0x7C776F, 0x8E867B); }
gui::Hsla strong() { return theme::pair(0xF8F5F1, 0x1A150F); }
gui::Hsla surface() { return theme::pair(0x2E2B27, 0xF2ECE3); }
gui::Hsla highlight() { return theme::pair(0xFFCB70, 0xC48D0E); }

size_t char_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xE)
        return 3;
    if ((lead >> 3) == 0x1E)
        return 4;
    return 1;
}

// Byte ranges of the characters at these (ascending) character positions.
std::vector<std::pair<size_t, size_t>> char_ranges(std::string_view text, std::vector<uint64_t> const& positions)
{
    std::vector<std::pair<size_t, size_t>> out;
    size_t index = 0;
    for (size_t at = 0; at < text.size(); ++index) {
        size_t len = std::min(char_length(static_cast<unsigned char>(text[at])), text.size() - at);
        if (std::binary_search(positions.begin(), positions.end(), uint64_t(index)))
            out.emplace_back(at, at + len);
        at += len;
    }
    return out;
}


// The name with its matched characters in the highlight colour and the strong weight.
gui::Text highlighted_name(BranchRow const& row)
{
    std::vector<gui::TextHighlight> marks;
    for (auto [from, to] : row.highlights) {
        gui::TextHighlight h;
        h.start = from;
        h.end = to;
        h.style.color = highlight();
        h.style.font_weight = theme::emphasised_weight();
        marks.push_back(std::move(h));
    }
    return gui::styled_text(*row.name, std::move(marks));
}

}

std::string branch_detail_text(std::string_view author, int64_t time, std::string_view subject, int64_t now)
{
    auto relative = git_history::relative_time_label(time, now);
    if (!author.empty())
        return std::string(author) + " • " + relative + " • " + std::string(subject);
    return relative + " • " + std::string(subject);
}

std::vector<BranchEntry> branch_entries(PickerTab tab, std::vector<git::Branch> const& branches, std::vector<git::Stash> const& stashes, int64_t now)
{
    std::vector<BranchEntry> out;
    if (tab == PickerTab::Stashes) {
        for (auto const& s : stashes)
            out.push_back({ s.selector, std::string(i18n::pick(STASHES)), false, false, std::make_shared<std::string const>(branch_detail_text("", s.time, s.subject, now)) });
        return out;
    }
    for (bool remote : { false, true }) {
        for (auto const& b : branches) {
            if (b.remote != remote)
                continue;
            out.push_back({ b.name, std::string(i18n::pick(remote ? REMOTE : LOCAL)), b.is_head && !remote, remote,
                std::make_shared<std::string const>(branch_detail_text(b.author, b.date, b.subject, now)) });
        }
    }
    return out;
}

std::vector<BranchRow> filter_rows(std::vector<BranchEntry> const& entries, std::string_view query)
{
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto const& e : entries)
        names.push_back(e.name);
    auto matches = git::fuzzy::fuzzy_find(query, names, names.size());
    std::stable_sort(matches.begin(), matches.end(), [&](auto const& a, auto const& b) { return !entries[a.index].is_remote && entries[b.index].is_remote; });

    std::vector<BranchRow> rows;
    std::string previous;
    for (auto const& m : matches) {
        auto const& e = entries[m.index];
        if (e.section != previous) {
            BranchRow header;
            header.is_header = true;
            header.title = e.section;
            rows.push_back(std::move(header));
            previous = e.section;
        }
        BranchRow item;
        item.highlights = char_ranges(e.name, m.positions);
        item.name = std::make_shared<std::string const>(e.name);
        item.detail = e.detail;
        item.is_head = e.is_head;
        item.is_remote = e.is_remote;
        rows.push_back(std::move(item));
    }
    return rows;
}

std::string switch_error_text(git::GitError const& error)
{
    auto text = error.full();
    if (auto at = text.find("error: "); at != std::string::npos)
        text = text.substr(at + 7);
    return std::string(base::trim(text));
}

gui::Entity<BranchPicker> BranchPicker::create(gui::Entity<git_state::GitState> git, gui::App& app)
{
    return app.new_entity<BranchPicker>([&](gui::Context<BranchPicker>& cx) {
        BranchPicker p;
        p.m_focus = cx.focus_handle();
        p.m_git = git;
        p.m_observation = cx.observe(git, [](BranchPicker&, gui::Entity<git_state::GitState> const&, gui::Context<BranchPicker>& cx) { cx.notify(); });
        return p;
    });
}

std::vector<BranchRow> BranchPicker::branch_list_filter(gui::App& app) const
{
    auto const& git = m_git.read(app);
    return filter_rows(branch_entries(m_tab, *git.branches(), *git.stashes(), git_history::now_seconds()), m_query);
}

void BranchPicker::toggle_open(gui::Window& window, gui::Context<BranchPicker>& cx)
{
    cx.stop_propagation();
    if (!m_popover.toggle(cx.now()))
        return;
    if (m_popover.open) {
        m_query.clear();
        m_selected = 0;
        m_focus.focus(window);
    }
    cx.notify();
}

void BranchPicker::select_tab(PickerTab tab, gui::Context<BranchPicker>& cx)
{
    m_tab = tab;
    m_selected = 0;
    cx.notify();
}

void BranchPicker::on_row_click(size_t ordinal, std::string const& name, bool is_head, bool is_remote, gui::Context<BranchPicker>& cx)
{
    m_selected = ordinal;
    checkout_branch_task(is_head, is_remote, name, cx);
    cx.notify();
}

void BranchPicker::close_on_outside_click(gui::Context<BranchPicker>& cx)
{
    if (m_popover.outside_press(cx.now()))
        cx.notify();
}

void BranchPicker::on_filter_key(gui::KeyDownEvent const& event, gui::Context<BranchPicker>& cx)
{
    auto rows = branch_list_filter(cx);
    std::vector<size_t> items;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].is_header)
            items.push_back(i);
    }
    size_t n = items.size();
    switch (search_field::handle_key(m_query, event.keystroke, cx.app())) {
    case search_field::KeyOutcome::Edited:
        m_selected = 0;
        break;
    case search_field::KeyOutcome::Up:
        if (n > 0)
            m_selected = (m_selected + n - 1) % n;
        break;
    case search_field::KeyOutcome::Down:
        if (n > 0)
            m_selected = (m_selected + 1) % n;
        break;
    case search_field::KeyOutcome::Enter: {
        auto again = branch_list_filter(cx);
        if (m_selected < n && items[m_selected] < again.size() && !again[items[m_selected]].is_header) {
            auto const& row = again[items[m_selected]];
            checkout_branch_task(row.is_head, row.is_remote, *row.name, cx);
        }
        break;
    }
    case search_field::KeyOutcome::Escape:
        m_popover.escape(cx.now());
        break;
    case search_field::KeyOutcome::Ignored:
        cx.propagate();
        return;
    }
    if (m_selected < n) {
        // Row 0 keeps the first section's title in view.
        m_scroll.scroll_to_child(m_selected == 0 ? 0 : items[m_selected]);
    }
    cx.stop_propagation();
    cx.notify();
}

void BranchPicker::checkout_branch_task(bool is_head, bool is_remote, std::string const& name, gui::Context<BranchPicker>& cx)
{
    auto const& git = m_git.read(cx);
    if (is_head || m_tab != PickerTab::Branches || m_switching || !git.repo())
        return;
    auto repo = *git.repo();
    m_switching = name;
    cx.notify();
    // A switch runs to its end even when nobody waits for it; its result reaches only a living picker.
    auto task = cx.spawn_background([repo, name, is_remote] { return git::switch_branch(repo, name, is_remote); },
        [name](BranchPicker& self, git::Result<git::Unit> result, gui::Context<BranchPicker>& cx) { self.show_switch_error(name, std::move(result), cx); });
    task.detach();
}

void BranchPicker::show_switch_error(std::string const& name, git::Result<git::Unit> result, gui::Context<BranchPicker>& cx)
{
    m_switching.reset();
    if (result.is_error()) {
        std::string title(i18n::pick(COULD_NOT_SWITCH));
        title.replace(title.find("{}"), 2, name);
        toast::show(cx.app(), toast::Toast::create(toast::Kind::Error, std::move(title)).detail(switch_error_text(result.error())).with_key("branch-switch"));
    } else {
        m_popover.escape(cx.now());
    }
    cx.notify();
}

gui::Div BranchPicker::render_branch_label(gui::Context<BranchPicker>& cx) const
{
    auto const& git = m_git.read(cx);
    bool open = m_popover.open;
    auto label = git_view::branch_text(git);
    auto button = gui::div();
    button.id("branch-label")
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(4)
        .h(20)
        .max_w(110.88f)
        .px(4)
        .rounded(7.0796f)
        .cursor_pointer()
        .text_size(theme::ui_font_size() * 0.75f)
        .font_weight(theme::ui_font().weight);
    if (open)
        button.bg(surface()).text_color(strong());
    else
        button.text_color(muted()).hover([](gui::Style& s) {
            s.background = surface();
            s.text.color = strong();
        });
    button.on_click(cx.listener([](BranchPicker& self, gui::ClickEvent const&, gui::Window& window, gui::Context<BranchPicker>& cx) { self.toggle_open(window, cx); }));
    button.child(git_view::branch_glyph(14, muted())).child(gui::div().min_w(0).truncate().child(std::move(label)));
    return button;
}

gui::Div BranchPicker::render_picker_tab(gui::ElementId id, std::string_view label, PickerTab tab, gui::Context<BranchPicker>& cx) const
{
    auto button = gui::div();
    button.id(std::move(id)).flex().flex_row().flex_1().items_center().justify_center().cursor_pointer().h(24).rounded(7.0796f).text_size(theme::ui_font_size() * 0.75f);
    if (m_tab == tab)
        button.bg(theme::pair(0x1E1D1A, 0xFFFDFB)).text_color(strong()).font_weight(theme::emphasised_weight());
    else
        button.text_color(theme::pair(0xA9A49C, 0x766F65)).hover([](gui::Style& s) { s.text.color = strong(); });
    button.on_click(cx.listener([tab](BranchPicker& self, gui::ClickEvent const&, gui::Window&, gui::Context<BranchPicker>& cx) { self.select_tab(tab, cx); }));
    button.child(std::string(label));
    return button;
}

gui::Div BranchPicker::render_row(BranchRow const& row, size_t ordinal, gui::Context<BranchPicker>& cx) const
{
    float small = theme::ui_font_size() * 0.75f;
    if (row.is_header) {
        return gui::div()
            .flex()
            .flex_row()
            .items_end()
            .flex_none()
            .h(24)
            .px(8)
            .pb(2)
            .text_size(small)
            .font_weight(theme::emphasised_weight())
            .text_color(muted())
            .child(row.title);
    }
    bool is_switching = m_switching && *m_switching == *row.name;
    bool clickable = !m_switching && !row.is_head && m_tab == PickerTab::Branches;
    auto item = gui::div();
    item.id({ "branch-row", ordinal }).flex().flex_row().flex_none().gap(8).px(8).py(6).rounded(7.0796f);
    if (ordinal == m_selected || is_switching)
        item.bg(surface());
    if (clickable) {
        item.cursor_pointer().hover([](gui::Style& s) { s.background = surface(); });
        item.on_click(cx.listener([ordinal, name = *row.name, is_head = row.is_head, is_remote = row.is_remote](
                                      BranchPicker& self, gui::ClickEvent const&, gui::Window&, gui::Context<BranchPicker>& cx) { self.on_row_click(ordinal, name, is_head, is_remote, cx); }));
    }
    auto mark = gui::div();
    mark.w(14).flex_none().pt(2);
    if (row.is_head)
        mark.child(ui::icon(ui::Icon::Check, 14, strong()));
    int weight = row.is_head ? theme::emphasised_weight() : theme::ui_font().weight;
    auto detail = is_switching ? std::string(i18n::pick(SWITCHING)) : *row.detail;
    item.child(std::move(mark))
        .child(gui::div()
                .flex()
                .flex_col()
                .flex_1()
                .min_w(0)
                .gap(2)
                .child(gui::div().truncate().text_size(theme::small_text()).text_color(strong()).font_weight(weight).child(highlighted_name(row)))
                .child(gui::div().truncate().text_size(small).text_color(muted()).child(std::move(detail))));
    return item;
}

gui::Div BranchPicker::render_branch_popover(bool focused, gui::Context<BranchPicker>& cx) const
{
    auto rows = branch_list_filter(cx);
    bool branches = m_tab == PickerTab::Branches;
    auto popover = gui::div();
    popover.id("branch-popover")
        .key_context("BranchPicker")
        .track_focus(m_focus)
        .on_key_down(cx.listener([](BranchPicker& self, gui::KeyDownEvent const& e, gui::Window&, gui::Context<BranchPicker>& cx) { self.on_filter_key(e, cx); }))
        .on_mouse_down_out(cx.listener([](BranchPicker& self, gui::MouseDownEvent const&, gui::Window&, gui::Context<BranchPicker>& cx) { self.close_on_outside_click(cx); }))
        .w(380)
        .flex()
        .flex_col()
        .gap(6)
        .p(6)
        .font_family(theme::ui_font().family);
    theme::panel_surface(popover);

    popover.child(gui::div()
            .flex()
            .flex_row()
            .gap(2)
            .p(2)
            .rounded(10.6195f)
            .bg(theme::pair(0x1E1D1A, 0xF9F6F1))
            .child(render_picker_tab("pane-branches", i18n::pick(BRANCHES_TAB), PickerTab::Branches, cx))
            .child(render_picker_tab("pane-stashes", i18n::pick(STASHES), PickerTab::Stashes, cx)));
    popover.child(search_field::render(m_query, i18n::pick(branches ? FILTER_BRANCHES : FILTER_STASHES), std::nullopt, focused,
        { m_focus,
            search_field::edits(
                cx, [](BranchPicker& p) { return std::tie(p.m_query, p.m_composing); },
                [](BranchPicker& p, gui::Window&, gui::Context<BranchPicker>&) {
                    p.m_selected = 0;
                    p.m_scroll.scroll_to_child(0);
                }),
            m_composing }));

    auto list = gui::div();
    list.id("branch-list").flex().flex_col().max_h(456).overflow_y_scroll().track_scroll(m_scroll);
    auto const& git = m_git.read(cx);
    // Until the list has been read, an empty one says nothing about the repository.
    bool known = branches ? git.branches_loaded() : git.loaded();
    if (rows.empty()) {
        if (known)
            list.child(gui::div().px(8).py(12).text_size(theme::ui_font_size() * 0.75f).text_color(muted()).child(std::string(i18n::pick(branches ? NO_BRANCHES : NO_STASHES))));
    } else {
        size_t ordinal = 0;
        for (auto const& row : rows) {
            list.child(render_row(row, ordinal, cx));
            if (!row.is_header)
                ++ordinal;
        }
    }
    popover.child(std::move(list));
    return popover;
}

gui::AnyElement BranchPicker::render(gui::Window& window, gui::Context<BranchPicker>& cx)
{
    auto root = gui::div();
    root.id("branch-picker").relative().flex().flex_col().flex_none().child(render_branch_label(cx));
    // The press stops here, not at the button, so the button still sees its click and the row below never does.
    root.on_mouse_down(gui::MouseButton::Left, cx.listener([](BranchPicker&, gui::MouseDownEvent const&, gui::Window&, gui::Context<BranchPicker>& cx) { cx.stop_propagation(); }));
    if (m_popover.open && m_git.read(cx).repo()) {
        auto popover = render_branch_popover(m_focus.is_focused(window), cx);
        // The overlay is placed from the picker's top-left corner: 4 px below the 20 px button.
        root.child(git_people::popover_overlay(gui::AnyElement(std::move(popover)), { 0, 24 }));
    }
    return root;
}

}
