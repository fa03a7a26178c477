/*
 * Draws the terminal switcher, a card that lists open terminals under their project names and
 * fades in and out over the window. The workspace owns the switcher's state; rendering reads its
 * progress, asks for frames while it moves and settles it once it has closed. A row's place in the
 * list is its identity towards the selection, so the rows keep the exact order of
 * switcher_entries. The sidebar shares agent_of for its own icons.
 */
#include <algorithm>

#include "app/shell/actions.h"
#include "app/chrome/chrome.h"
#include "app/kit/fonts.h"
#include "app/shell/keymap.h"
#include "app/kit/theme.h"
#include "app/kit/keys.h"
#include "app/kit/widgets.h"
#include "base/utf8.h"
#include "hive/cli/agent_cli.h"
#include "texts/i18n.h"

namespace chrome {

using workspace::Workspace;

// Returns an owned string, so the result stays valid after the terminal's foreground changes.
// Empty when nothing runs in the foreground or when what runs is not a known agent.
std::optional<std::string> agent_of(terminal::Terminal const& terminal)
{
    auto const& fg = terminal.foreground();
    if (fg && fg->agent)
        return std::string(fg->agent->id());
    return std::nullopt;
}

// Gives one row for each entry, in the same order. An entry whose project or terminal index is out
// of range still gets its row, with the name or agent left empty; skipping it would shift the
// later rows against the selected index.
std::vector<SwitcherRow> switcher_rows(Workspace const& w, gui::App& app)
{
    std::vector<SwitcherRow> rows;
    for (auto& entry : w.switcher_entries(app)) {
        SwitcherRow row { entry, {}, {} };
        if (entry.project < w.projects().size()) {
            auto const& project = w.projects()[entry.project].read(app);
            row.project_name = base::visible_name(project.name());
            if (entry.terminal < project.terminals().size())
                row.agent = agent_of(project.terminals()[entry.terminal].terminal.read(app));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

// An action without a key binding gives an empty string, so its slot in the hint is filled with
// nothing.
std::string key_of(std::string_view action)
{
    auto const* entry = keymap::entry_for(action);
    return entry ? ui::keystroke_label(entry->keystrokes) : std::string();
}

// Fills the "{}" slots in order.
std::string fill(std::string_view pattern, std::initializer_list<std::string> values)
{
    std::string out;
    auto value = values.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // "{} next · {} back" with A and B becomes "A next · B back". Once the values run out, any
        // further "{}" is copied as it stands. At the last character compare sees a single one, so
        // it cannot match or read past the end.
        if (pattern.compare(i, 2, "{}") == 0 && value != values.end()) {
            out += *value++;
            // Skips the closing brace; the loop's own step passes the opening one.
            ++i;
        } else {
            // Copying byte by byte keeps the Chinese and Japanese text whole, because a brace byte
            // does not occur inside a multi-byte UTF-8 character.
            out += pattern[i];
        }
    }
    return out;
}

}

std::string switcher_hint()
{
    // The slots are filled by position, so each translation must name next, back and cancel in
    // this order.
    static constexpr i18n::Message HINT {
        "{} next · {} back · release Alt to switch · {} cancel",
        "{} 下一个 · {} 上一个 · 松开 Alt 切换 · {} 取消",
        "{}で次へ · {}で前へ · Altを離して切り替え · {}でキャンセル",
    };
    return fill(i18n::pick(HINT), { key_of("workspace::NextTerminal"), key_of("workspace::PrevTerminal"), key_of("workspace::CancelSwitcher") });
}

std::optional<gui::AnyElement> render_switcher_overlay(Workspace& w, gui::Window& window, Cx& cx)
{
    auto now = cx.now();
    bool reduce = cx.reduce_motion();
    auto const& s = w.switcher();
    float p = s.progress(now, reduce);
    // Closed and fully faded: the state is settled and no frame is asked for, so an idle switcher
    // costs no redraws.
    if (!s.opening && p <= 0) {
        w.switcher_mut().settle(now, reduce);
        return std::nullopt;
    }
    // Only the fully open state is at rest. A fade-out that still has progress 1 must get its next
    // frame, which is why progress alone is not tested.
    if (!(s.opening && p >= 1))
        window.request_animation_frame();
    // Checked after the frame request, so a fade with nothing selected still runs to its end and
    // is settled.
    if (!s.selected)
        return std::nullopt;
    // The eased value is for looks only; the tests above use the raw progress.
    float e = theme::ease(p);
    float size = theme::ui_font_size();
    int weight = theme::emphasised_weight();

    auto card = gui::div();
    card.id("switcher")
        .w(420)
        .flex()
        .flex_col()
        .gap(2)
        .p(8)
        .opacity(e)
        .text_color(theme::pair(0xA9A49C, 0x766F65))
        .bg(theme::pair(0x1E1D1A, 0xFFFDFB))
        .border(1)
        .border_color(theme::pair(0xF8F5F1, 0x1A150F, theme::is_dark() ? 0.12f : 0.14f))
        .rounded(ui::RADIUS_PANEL)
        .corner_smoothing(2)
        .shadow(theme::shadow(3));
    // The card slides up its last 4 px as it appears: at e = 0.75 the offset is 1. The negative
    // bottom margin cancels the top one, so the space it takes stays the same.
    if (float d = (1 - e) * 4; d != 0)
        card.mt(d).mb(-d);

    auto rows = switcher_rows(w, cx.app());
    for (size_t i = 0; i < rows.size(); ++i) {
        auto const& row = rows[i];
        // A heading is added where the project changes, so entries in projects 0, 0, 1 get
        // headings before the first and third rows. This relies on entries of one project standing
        // together; the test for i == 0 comes first and guards rows[i - 1].
        if (i == 0 || row.entry.project != rows[i - 1].entry.project)
            card.child(gui::div()
                    .pl(8)
                    .pr(8)
                    .pt(6)
                    .text_size(size * 0.75f)
                    .font_weight(weight)
                    .text_color(theme::pair(0x7C776F, 0x8E867B))
                    .child(row.project_name));
        auto agent = row.agent ? std::optional<std::string_view>(*row.agent) : std::nullopt;
        card.child(ui::control_button({ "switch", i }, s.selected == i, window)
                .flex_none()
                .child(ui::agent_icon(agent, 14))
                .child(gui::div().flex_1().min_w(0).truncate().child(row.entry.label))
                .on_click(cx.listener([project = row.entry.project, terminal = row.entry.terminal](Workspace& w, gui::ClickEvent const&, gui::Window& win, Cx& cx) {
                    // The state's own pick closes the fade and switches.
                    auto entries = w.switcher_entries(cx.app());
                    // The entries are read again at the click and searched by project and
                    // terminal, since the row's old position may no longer fit. If the terminal is
                    // gone from the list, the click does nothing.
                    auto it = std::find_if(entries.begin(), entries.end(), [&](auto const& e) { return e.project == project && e.terminal == terminal; });
                    if (it != entries.end())
                        w.switcher_pick(size_t(it - entries.begin()), win, cx);
                })));
    }
    card.child(gui::div()
            .mt(6)
            .pt(8)
            .pl(8)
            .pr(8)
            .border_t(1)
            .border_color(theme::pair(0xF8F5F1, 0x1A150F, theme::is_dark() ? 0.07f : 0.08f))
            .text_size(size * 0.75f)
            .text_color(theme::pair(0x7C776F, 0x8E867B))
            .child(switcher_hint()));

    // The outer layer fills the root element, which is its positioned parent, and only places the
    // card: centred across, 80 px from the top.
    return gui::AnyElement(gui::div().absolute().inset(0).flex().flex_row().justify_center().items_start().pt(80).child(std::move(card)));
}

}
