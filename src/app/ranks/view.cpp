/*
 * Turns the fetched leaderboard into the theatre's board, decides which panel to show and builds
 * the ranks view with its pointer handling. Ranks::render passes one board to both the paint
 * callback and the texts, and an empty one unless the state is Board. The cache is shared with
 * that callback: a layout made while painting serves the texts and the hit test afterwards.
 * Pointer moves only change m_hovered, and a new render is asked for when it differs.
 */
#include <algorithm>
#include <chrono>

#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/ranks/look.h"
#include "app/ranks/ranks.h"
#include "gui/canvas.h"
#include "gui/text_element.h"
#include "texts/i18n.h"

namespace ranks {

namespace {

using i18n::Message;
using account::LeaderboardWindow;

constexpr Message TITLE { "Ranks", "排行榜", "ランキング" };
// board_caption puts the count in place of the braces, so a translation has to contain them:
// without them find returns npos and replace throws.
constexpr Message CAPTION { "TOP 10 · {} on the board", "TOP 10 · {} 人在榜", "TOP 10・ボードに{}人" };

struct Period {
    char const* id;
    LeaderboardWindow window;
    Message label;
};
// The tabs appear in this order. period_label falls back to index 1, so the week has to stay
// second.
constexpr Period PERIODS[3] = {
    { "ranks-day", LeaderboardWindow::Day, { "Today", "今日", "今日" } },
    { "ranks-week", LeaderboardWindow::Week, { "This week", "本周", "今週" } },
    { "ranks-all", LeaderboardWindow::All, { "All time", "总计", "全期間" } },
};

}

std::string_view period_label(LeaderboardWindow window)
{
    for (auto const& p : PERIODS)
        if (p.window == window)
            return i18n::pick(p.label);
    return i18n::pick(PERIODS[1].label);
}

gui::Hsla theatre_accent() { return gui::hsla(0.1108108f, 0.9296482f, 0.6098039f, 1); }

// The viewer is looked for only among the entries kept, so someone ranked past BOARD_LIMIT is
// appended as an extra last row when the board has a row for them. The result can thus hold
// BOARD_LIMIT + 1 entries. If neither applies, me stays empty.
TheatreBoard build_theatre_board(account::Board const& board, std::optional<account::Profile> const& own)
{
    TheatreBoard out;
    auto count = std::min<std::size_t>(board.entries.size(), BOARD_LIMIT);
    out.entries.assign(board.entries.begin(), board.entries.begin() + static_cast<std::ptrdiff_t>(count));
    if (own) {
        auto it = std::find_if(out.entries.begin(), out.entries.end(), [&](account::Entry const& e) { return e.user_id == own->user_id; });
        if (it != out.entries.end()) {
            out.me = static_cast<std::size_t>(it - out.entries.begin());
        } else if (board.me) {
            // Rank and counts come from the board's own row for the viewer, name and picture from
            // the profile. Without a handle the link stays empty, which secure_link refuses.
            account::Entry mine;
            mine.rank = board.me->rank;
            mine.total = board.me->total;
            mine.output = board.me->output;
            mine.user_id = own->user_id;
            mine.display_name = own->name;
            mine.avatar_url = own->avatar_url;
            mine.x_handle = own->handle.value_or("");
            mine.x_url = own->handle && !own->handle->empty() ? std::string(X_SITE) + *own->handle : std::string();
            out.entries.push_back(std::move(mine));
            out.me = out.entries.size() - 1;
            out.appended = true;
        }
    }
    // Done after the append, so that seeds and entries share their indexes.
    out.seeds.reserve(out.entries.size());
    for (auto const& e : out.entries)
        out.seeds.push_back(avatar_seed(e.user_id));
    return out;
}

// The order of the tests decides. A slot that requires an account asks for sign-in even if it
// holds a board, while a board already fetched stays visible when a later refresh fails. A failed
// slot with a request in flight counts as loading, so the failure does not show during a retry.
PanelState panel_state(hub::AccountState::Kind account, BoardSlot const* slot, bool board_has_entries)
{
    using Kind = hub::AccountState::Kind;
    if (account == Kind::Loading)
        return PanelState::Loading;
    if (account != Kind::SignedIn)
        return PanelState::SignIn;
    if (!slot)
        return PanelState::Loading;
    if (slot->status == SlotStatus::AccountRequired)
        return PanelState::SignIn;
    if (slot->board)
        return board_has_entries ? PanelState::Board : PanelState::Empty;
    if (slot->status == SlotStatus::Failed && !slot->in_flight)
        return PanelState::Failed;
    return PanelState::Loading;
}

std::string board_caption(TheatreBoard const& board)
{
    if (board.entries.empty())
        return std::string(i18n::pick(TITLE));
    // The appended viewer is not one of the ranked people: 200 entries and the extra row still
    // read as 200.
    auto ranked = board.entries.size() - (board.appended ? 1 : 0);
    std::string out(i18n::pick(CAPTION));
    out.replace(out.find("{}"), 2, std::to_string(ranked));
    return out;
}

// Searches against the painting order, so the figure in front wins where two overlap. The box
// leaves out one cell at either side and two at the top: scale 4 with feet at (100, 200) is hit
// from x 72 up to 128 and y 144 up to 200. The hop is not counted, so a jumping figure does not
// slip from under a still pointer.
std::optional<std::size_t> person_at(SceneLayout const& layout, gui::Point pointer)
{
    // The pointer arrives in logical pixels, while people are stored in device pixels from the
    // canvas origin.
    float px = (pointer.x - layout.origin.x) * layout.scale_factor;
    float py = (pointer.y - layout.origin.y) * layout.scale_factor;
    for (auto it = layout.order.rbegin(); it != layout.order.rend(); ++it) {
        if (*it >= layout.people.size())
            continue;
        auto const& p = layout.people[*it];
        float c = p.scale;
        float left = p.x - 8 * c, top = p.y - 16 * c;
        if (left + c <= px && px < left + 16 * c - c && top + 2 * c <= py && py < p.y)
            return *it;
    }
    return std::nullopt;
}

// Returns the same board object until the viewer, the time of the last successful fetch or the
// period changes, so ordinary frames do not copy entries and compute seeds again. Without a
// fetched board it returns an empty one and leaves the kept board alone.
std::shared_ptr<TheatreBoard const> Ranks::theatre_board(hub::Hub const& hub)
{
    std::optional<account::Profile> own;
    if (hub.is_signed_in())
        own = hub.state().profile;
    auto const* s = slot(m_window);
    if (!s || !s->board)
        return std::make_shared<TheatreBoard const>();
    BoardKey key { own ? std::optional(own->user_id) : std::nullopt, s->last_success, m_window };
    if (m_board && m_board_key == key)
        return m_board;
    m_board = std::make_shared<TheatreBoard const>(build_theatre_board(*s->board, own));
    m_board_key = std::move(key);
    return m_board;
}

PanelState Ranks::panel_state(hub::Hub const& hub, TheatreBoard const& board) const
{
    // The namespace is needed: inside the class the plain name would find this method and not the
    // free function.
    return ranks::panel_state(hub.state().kind, slot(m_window), !board.entries.empty());
}

// Before the first paint there is no layout and so no hit. Moves within one figure return early
// and cause no render.
void Ranks::on_stage_hover(gui::Point pointer, gui::Context<Ranks>& cx)
{
    std::optional<std::size_t> hit;
    if (m_cache->layout)
        hit = person_at(*m_cache->layout, pointer);
    if (hit == m_hovered)
        return;
    m_hovered = hit;
    cx.notify();
}

void Ranks::on_stage_leave(gui::Context<Ranks>& cx)
{
    if (!m_hovered)
        return;
    m_hovered.reset();
    cx.notify();
}

gui::AnyElement Ranks::render(gui::Window& window, gui::Context<Ranks>& cx)
{
    auto const& hub = m_hub.read(cx);

    auto title = gui::div()
                     .flex()
                     .flex_row()
                     .flex_1()
                     .min_w(0)
                     .items_center()
                     .gap(8)
                     .text_size(0.875f * theme::ui_font_size())
                     .font_weight(theme::emphasised_weight())
                     .child(ui::svg_asset("icons/trophy.svg", 16, theme::pair(0xffcb70, 0xc48d0e)))
                     .child(gui::div().truncate().child(gui::text(std::string(i18n::pick(TITLE)))));
    auto tabs = theme::card_surface();
    tabs.flex_none();
    for (auto const& p : PERIODS) {
        auto period = p.window;
        tabs.child(ui::tab_button(p.id, period == m_window, window)
                .child(std::string(i18n::pick(p.label)))
                .on_click(cx.listener([period](Ranks& r, gui::ClickEvent const&, gui::Window&, gui::Context<Ranks>& cx) { r.select_window(period, cx); })));
    }
    auto actions = gui::div().flex().flex_row().flex_1().min_w(0).items_center().justify_end().gap(4);
    if (hub.is_signed_in())
        actions.child(ui::icon_button("ranks-refresh", ui::Icon::Refresh, 15, window)
                .on_click(cx.listener([](Ranks& r, gui::ClickEvent const&, gui::Window&, gui::Context<Ranks>& cx) { r.refresh(true, cx); })));
    auto header = gui::div()
                      .id("ranks-header")
                      .flex()
                      .flex_row()
                      .flex_none()
                      .h(40)
                      .px(12)
                      .gap(8)
                      .items_center()
                      .border_b(1)
                      .border_color(look::hairline())
                      .child(std::move(title))
                      .child(std::move(tabs))
                      .child(std::move(actions));

    auto board = theatre_board(hub);
    auto kind = panel_state(hub, *board);
    // In the other states the scene is still built, but without people, chips or links.
    if (kind != PanelState::Board)
        board = std::make_shared<TheatreBoard const>();
    // The index may come from an earlier, longer board, so it is checked here; the link lookup
    // below relies on that.
    std::optional<std::size_t> hovered = m_hovered && *m_hovered < board->entries.size() ? m_hovered : std::nullopt;

    float t = 0;
    // Whole seconds and the remainder are converted apart, so a long running time loses no
    // nanoseconds before the final cast to float: 2.5 seconds is 2 plus 500000000 / 1e9. Under
    // reduced motion t stays 0.
    if (!cx.reduce_motion()) {
        auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(cx.now() - m_created).count();
        t = static_cast<float>(static_cast<double>(since / 1'000'000'000) + static_cast<double>(since % 1'000'000'000) / 1e9);
    }

    TheatreFrame frame { hovered, board, m_cache, theatre_accent(), t };
    // The layout the texts of this render are placed by. If painting stores another, one more
    // render is deferred; that one starts from the new layout, so the pointers match and the
    // repeating stops.
    auto painted = m_cache->layout;
    auto scene = gui::canvas([](gui::Bounds, gui::Window&) {},
        [frame, painted, weak = cx.weak_entity()](gui::Bounds bounds, gui::Window& window, gui::App& app) {
            render_ranks_theatre(frame, bounds, window);
            // The texts over the stage follow the layout: render once more when it changed.
            if (frame.cache->layout != painted)
                app.defer([weak](gui::App& app) { weak.update(app, [](Ranks&, gui::Context<Ranks>& cx) { cx.notify(); }); });
        });
    scene.size_full();
    auto layer = gui::div().relative().size_full().child(std::move(scene));
    // Runs before the canvas paints, so it sees the layout of the previous paint. The texts are
    // added after the scene to lie over it.
    for (auto& e : render_theatre(*m_cache, *board, std::string(period_label(m_window)), board_caption(*board), hovered, cx.app()))
        layer.child(std::move(e));

    auto stage = gui::div().id("ranks-stage").size_full();
    if (hovered)
        stage.cursor_pointer();
    stage.on_mouse_move(cx.listener([](Ranks& r, gui::MouseMoveEvent const& e, gui::Window&, gui::Context<Ranks>& cx) { r.on_stage_hover(e.position, cx); }));
    // Once the pointer is outside, no move over the stage would clear the hovered person, so
    // leaving does it.
    stage.on_hover(cx.listener([](Ranks& r, bool const& over, gui::Window&, gui::Context<Ranks>& cx) {
        if (!over)
            r.on_stage_leave(cx);
    }));
    // Copied now, so a click opens the link of the person hovered in this render, even if the
    // board is replaced meanwhile.
    std::string link = hovered ? board->entries[*hovered].x_url : std::string();
    stage.on_click([link](gui::ClickEvent const&, gui::Window&, gui::App& app) {
        if (secure_link(link))
            (void)app.open_url(link);
    });
    stage.child(std::move(layer));

    // Holds the view weakly, so a retry button that outlives it does not keep it alive.
    auto retry = [weak = cx.weak_entity()](gui::Window&, gui::App& app) { weak.update(app, [](Ranks& r, gui::Context<Ranks>& cx) { r.refresh(true, cx); }); };
    auto summary = hub.summary();
    return gui::div()
        .id("ranks")
        .flex()
        .flex_col()
        .size_full()
        .overflow_hidden()
        .child(std::move(header))
        .child(render_ranks_panel(kind, static_cast<std::uint8_t>(m_window), summary, std::move(stage), std::move(retry)));
}

}
