/*
 * Runs the Game tab: feed changes are pulled into m_show, and each render advances the show, steps
 * the visible games and builds the element tree from the result. Terminal observations drive the
 * agent detection and the hook's connect row, while clicks open and close the detail panel.
 * Handlers change members and call notify, mostly only when something visible changed. The heights
 * of the top and bottom overlays are measured by canvases inside the tree and read back through
 * shared cells, so render uses the values measured before it.
 */
#include "app/game/view.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "app/kit/edge.h"
#include "base/clock.h"
#include "texts/messages.h"
#include "app/kit/fonts.h"
#include "app/game/detail.h"
#include "app/game/hud.h"
#include "app/game/view_texts.h"
#include "app/terminal/terminal.h"
#include "app/kit/theme.h"
#include "app/kit/control.h"
#include "app/kit/widgets.h"
#include "gui/window.h"
#include "sound/engine.h"

namespace game {

namespace {

gui::Hsla floor_color(float alpha = 1.0f) { return theme::pair(0x0F0E0C, 0xFCFAF6, alpha); }

// The pattern depends on the language at run time, so fmt cannot check it while compiling; it must
// hold no more than one placeholder.
std::string fill(i18n::Message const& message, std::string_view a) { return fmt::format(fmt::runtime(i18n::pick(message)), a); }

}

GameView::GameView(GameFeedReader feed, gui::Context<GameView>& cx)
    : m_feed(std::move(feed))
    , m_focus(cx.focus_handle())
    , m_games(std::make_shared<Games>())
{
}

void GameView::follow(gui::Entity<terminal::Terminal> const& terminal, gui::Context<GameView>& cx)
{
    m_terminal = terminal.id();
    // The subscription is kept as a member because the observation has to last as long as the
    // view.
    m_subscriptions.push_back(cx.observe(terminal, [](GameView& self, gui::Entity<terminal::Terminal> const& t, gui::Context<GameView>& cx) {
        auto const& fg = t.read(cx.app()).foreground();
        // Without a foreground tool this is false; otherwise the tool must have started no longer
        // than CAUGHT_AT_START ago.
        bool at_start = fg && base::clock().now() - fg->since <= connect::CAUGHT_AT_START;
        self.on_agent_detected(fg ? fg->agent : nullptr, at_start, cx);
        // Compared with the stored flag so that repeated terminal notifications do not each cause
        // a repaint.
        if (bool uncounted = fg && connect::codex_not_counted(*fg); uncounted != self.m_codex_not_counted) {
            self.m_codex_not_counted = uncounted;
            cx.notify();
        }
    }));
}

void GameView::on_feed_event(gui::Context<GameView>& cx)
{
    feed::Feed const* feed = m_feed ? m_feed(cx.app()) : nullptr;
    if (!feed || !feed->minds)
        return;
    auto const* session = feed->session.get();
    // A feed without a session counts as zero tokens; the view repaints only if the pull reports
    // something new.
    if (m_show.pull(*feed->minds, session ? session->output_tokens : 0, session ? session->estimated_tokens : 0))
        cx.notify();
}

void GameView::on_agent_detected(hive::cli::AgentCli const* detected, bool at_start, gui::Context<GameView>& cx)
{
    m_detected_agent = detected;
    if (connect::agent_detected(m_agent, m_statuses, detected, m_terminal, cx.app(), at_start))
        cx.notify();
}

void GameView::on_set_scale(float covered, gui::Context<GameView>& cx)
{
    // An exact comparison is enough here, as its purpose is to drop repeats of the same value.
    if (covered == m_covered)
        return;
    m_covered = covered;
    cx.notify();
}

void GameView::on_connect_click(gui::Context<GameView>& cx)
{
    if (!m_agent)
        return;
    auto const* status = connect::find_status(m_statuses, *m_agent);
    if (!status || !status->adapter)
        return;
    // A retry: the tool has been running since its detection.
    connect::connect_agent(m_statuses, *status->adapter, m_terminal, cx.app(), false);
    cx.notify();
}

void GameView::open_detail(CardKind kind, gui::Window& window, gui::Context<GameView>& cx)
{
    m_detail.set(kind, motion::now());
    // The overlay tracks this focus handle, so Escape reaches its key handler without a click into
    // the panel first.
    m_focus.focus(window);
    cx.notify();
}

gui::Div& GameView::keep_clear_of_card(gui::Div& wrapper) const
{
    // A share of the view's own width, so a view shown for the first time is
    // padded in its first frame, before anything of it has been measured.
    if (m_covered > 0)
        wrapper.style_mut()->padding.right = gui::relative(m_covered);
    return wrapper;
}

bool GameView::close_detail(gui::Context<GameView>& cx)
{
    // False tells the caller that nothing was closed, and no repaint is requested.
    if (!m_detail.close(motion::now()))
        return false;
    cx.notify();
    return true;
}

gui::AnyElement GameView::render_connect_row(feed::Feed const* feed, gui::Context<GameView>& cx) const
{
    // Takes precedence over the connect states below: while this flag is set, neither the retry
    // button nor the hooks hint is shown.
    if (m_codex_not_counted) {
        gui::Div row = gui::div();
        row.id("game-codex-shared").flex().flex_row().items_center().gap(8).px(12).py(6).text_size(0.75f * theme::ui_font_size())
            .text_color(theme::pair(0xF8F5F1, 0x1A150F));
        theme::popover_surface(row);
        return row.child(ui::icon(ui::Icon::Bot, 14, theme::pair(0xF8F5F1, 0x1A150F))).child(gui::div().child(std::string(i18n::codex_shared_server())));
    }
    auto const* status = m_agent ? connect::find_status(m_statuses, *m_agent) : nullptr;
    // An empty div stands for "nothing to say", so the caller can add the row without a check.
    if (!m_terminal || !status || !status->adapter)
        return gui::div();
    auto const& adapter = *status->adapter;
    std::string name(connect::short_name(adapter.display_name()));
    gui::Div row = gui::div();
    row.id("game-connect").flex().flex_row().items_center().gap(8).px(12).py(6).text_size(0.75f * theme::ui_font_size())
        .text_color(theme::pair(0xF8F5F1, 0x1A150F));
    theme::popover_surface(row);
    if (status->error) {
        row.child(ui::icon(adapter.id() == "claude" ? ui::Icon::BrandClaude : ui::Icon::Bot, 14, theme::pair(0xF8F5F1, 0x1A150F)))
            .child(gui::div().child(fmt::format(fmt::runtime(i18n::pick(texts::NOT_CONNECTED)), name, *status->error)))
            .child(ui::button("game-connect-retry", false)
                       .child(std::string(i18n::pick(texts::CONNECT)))
                       .on_click(cx.listener([](GameView& self, gui::ClickEvent const&, gui::Window&, gui::Context<GameView>& cx) { self.on_connect_click(cx); })));
        return row;
    }
    // Once the feed reports this same agent, the hint to trust the hook is no longer needed, even
    // if needs_trust is still set.
    bool seen = feed && feed->agent && feed->agent->id() == adapter.id();
    if (status->needs_trust && !seen)
        return row.child(fill(texts::RUN_HOOKS_HINT, name));
    return gui::div();
}

std::optional<gui::AnyElement> GameView::render_detail(world::mind::Minds const& minds, gui::Window& window, gui::Context<GameView>& cx)
{
    // Settled before the value is read, so the check below sees the panel's state as of this
    // frame.
    float p = m_detail.settle(motion::now(), cx.reduce_motion());
    if (!m_detail.value)
        return std::nullopt;
    // Frames are requested while the panel opens and during the whole closing ramp; a fully opened
    // panel stops asking for them.
    if (!(m_detail.ramp.opening && p >= 1))
        window.request_animation_frame();
    // One eased value drives the opacity, the backdrop and a small upward slide. At e = 0.5 the
    // panel sits 2 px low and the overlay is half opaque.
    float e = theme::ease(std::clamp(p, 0.0f, 1.0f));
    CardKind kind = *m_detail.value;

    gui::Div header = gui::div();
    header.flex().flex_row().items_center().justify_between()
        .child(gui::div().text_color(strong_text()).child(std::string(card_title(kind))))
        .child(ui::icon_button("detail-close", ui::Icon::Close, 14, window)
                   .on_click(cx.listener([](GameView& self, gui::ClickEvent const&, gui::Window&, gui::Context<GameView>& cx) { self.close_detail(cx); })));
    gui::Div panel = gui::div();
    theme::popover_surface(panel);
    with_mono(panel);
    // A press outside the panel closes it just as the close button and Escape do.
    panel.id("game-detail-panel").flex().flex_col().gap(12).p(16).w(gui::relative(0.86f)).max_w(1100).h(gui::relative(0.8f)).mt((1 - e) * 4)
        .text_size(0.75f * theme::ui_font_size())
        .child(std::move(header))
        .child(render_detail_cards(kind, minds))
        .on_mouse_down_out(cx.listener([](GameView& self, gui::MouseDownEvent const&, gui::Window&, gui::Context<GameView>& cx) { self.close_detail(cx); }));

    gui::Div overlay = gui::div();
    overlay.id("GameDetail").track_focus(m_focus).absolute().inset(0).flex().items_center().justify_center().opacity(e)
        .bg(theme::is_dark() ? gui::Hsla { 0, 0, 0, 0.55f * e } : theme::pair(0x1A150F, 0x1A150F, 0.28f * e))
        .on_key_down(cx.listener([](GameView& self, gui::KeyDownEvent const& event, gui::Window&, gui::Context<GameView>& cx) {
            // Other keys pass on; Escape is stopped after closing so that no handler further up
            // acts on the same press.
            if (event.keystroke.key != "escape")
                return;
            self.close_detail(cx);
            cx.stop_propagation();
        }))
        .child(std::move(panel));
    // The padding centres the panel in the part of the view that the terminal card leaves free,
    // while the backdrop still spans the full width.
    keep_clear_of_card(overlay);
    return gui::AnyElement(std::move(overlay));
}

gui::AnyElement GameView::render(gui::Window& window, gui::Context<GameView>& cx)
{
    // 1. Clock and feed.
    auto now = motion::now();
    feed::Feed const* feed = m_feed ? m_feed(cx.app()) : nullptr;
    // One empty state shared by all views, so the code below has a valid activity even without a
    // feed.
    static auto const idle = std::make_shared<world::mind::Minds const>();
    // Holds a share of the activity, which is also handed to the floor canvases further down.
    SharedActivity activity = feed && feed->minds ? SharedActivity(feed->minds) : idle;
    auto const& minds = *activity;
    auto const* session = feed ? feed->session.get() : nullptr;

    // 2. Frame time, capped so a stalled window does not make games jump.
    float dt = 0;
    // The first frame has no predecessor and gets 0; after a stall of 2 s the games advance by
    // only 0.05 s.
    if (m_last_frame && now > *m_last_frame)
        dt = std::min(std::chrono::duration<float>(now - *m_last_frame).count(), 0.05f);
    m_last_frame = now;

    // 3-5. Stage, cue, heat and music.
    m_show.stage(now);
    // Taken after staging, so a cue raised in this frame is also heard in this frame.
    if (auto cue = m_show.take_cue())
        sound::play_cue(*cue);
    sound::set_activity_level(m_show.cool(dt));

    // 6. The frame's context.
    GameContext context = m_show.context(now);
    // Activity times are wall-clock milliseconds, whereas the animations use the motion clock; the
    // two must not be mixed.
    context.active_agents = active_agents(minds, wall_millis());
    context.covered = m_covered;
    // Both insets start at 0 and are filled by the measure canvases added to the top and bottom
    // overlays below.
    context.top_inset = *m_top_inset;
    context.bottom_inset = *m_bottom_inset;

    // 7-8. Pages and steps.
    bool pages_move = false;
    auto pages = motion::advance_pages(m_pages, current_mode().mode, 0.0f, now, cx.reduce_motion(), pages_move);
    if (pages_move)
        window.request_animation_frame();
    // Two pages are present while one mode gives way to another, and that counts as movement too.
    bool animating = m_show.animating(now) || pages.size() >= 2;
    // step stands on the left of the || on purpose: on the right it would be skipped for later
    // pages as soon as one page is animating.
    for (auto const& page : pages)
        animating = m_games->game(page.key).step(minds, context, dt) || animating;

    // 9. The element tree.
    gui::Div floor = gui::div();
    floor.id("game-floor").absolute().inset(0);
    for (size_t i = 0; i < pages.size(); ++i)
        floor.child(page_floor_canvas(pages[i], i, activity, m_games, context, animating, pages.size() - 1));

    auto padded = [this](gui::Div& wrapper) -> gui::Div& { return keep_clear_of_card(wrapper); };

    gui::Div picker = theme::card_surface();
    picker.id("game-mode-picker").flex().flex_row().items_center().gap(2).p(4).shadow(theme::shadow(3)).border(1)
        .border_color(theme::pair(0xF8F5F1, 0x1A150F, theme::is_dark() ? 0.12f : 0.14f));
    auto mode = current_mode().mode;
    for (size_t i = 0; i < MODES.size(); ++i)
        picker.child(render_mode_picker(MODES[i], i, mode, window, cx.entity_id()));
    gui::Div top_row = gui::div();
    top_row.flex().flex_row().justify_center().p(12).child(std::move(picker));
    gui::Div top_wrapper = gui::div();
    padded(top_wrapper).child(std::move(top_row));
    gui::Div top = gui::div();
    top.id("game-top").absolute().top(0).left(0).right(0).child(std::move(top_wrapper)).child(measure_canvas(m_top_inset, cx.entity_id()));

    // Indexed by the numeric value of CardKind, so those values must stay 0 to 3 without gaps.
    std::array<gui::AnyElement, 4> openers;
    for (auto kind : CARD_KINDS) {
        gui::ElementId id { std::string(card_opener_id(kind)) };
        // The hover progress is kept by the window under the opener's id, which therefore has to
        // be unique and stable between frames.
        auto progress = motion::with_control_state(window, id, 0);
        gui::Div opener = gui::div();
        // Opacity runs from 0.7 at rest to 1 under the pointer. The click handler captures kind by
        // value because it runs long after this loop.
        opener.id(id).absolute().top(10).right(10).cursor_pointer().opacity(0.7f + 0.3f * progress.hover)
            .child(ui::icon(ui::Icon::Maximize, 14, theme::pair(0x7C776F, 0x8E867B)))
            .on_click(cx.listener([kind](GameView& self, gui::ClickEvent const&, gui::Window& window, gui::Context<GameView>& cx) { self.open_detail(kind, window, cx); }));
        motion::control_hover(opener, progress);
        openers[static_cast<size_t>(kind)] = std::move(opener);
    }
    std::string title = feed && feed->agent ? std::string(feed->agent->display_name()) : std::string(i18n::pick(texts::GAME_VIEW));

    // Added before the HUD so that it lies behind it, and left unpadded so that blur and gradient
    // reach across the full width.
    gui::Div backdrop = gui::div();
    backdrop.absolute().top(-12).bottom(0).left(0).right(0)
        .child(edge::fade_layer(edge::Edge::Bottom, BLUR_STRIPS))
        .child(gui::div().absolute().inset(0).bg(gui::linear_gradient(0, { floor_color(0.96f), 0 }, { floor_color(0), 1 })));
    gui::Div bottom_wrapper = gui::div();
    padded(bottom_wrapper).child(render_hud(std::move(title), minds, session, std::nullopt, std::move(openers)));
    gui::Div bottom = gui::div();
    bottom.id("game-bottom").absolute().bottom(0).left(0).right(0)
        .child(std::move(backdrop)).child(std::move(bottom_wrapper)).child(measure_canvas(m_bottom_inset, cx.entity_id()));

    // Child order is paint order: floor, top fade, picker, HUD, connect row, and last the detail
    // panel.
    gui::Div root = gui::div();
    root.id("game-view").relative().size_full().overflow_hidden().bg(floor_color())
        .font_family(theme::ui_font().family).font_fallbacks(theme::font_fallbacks())
        .child(std::move(floor))
        .child(edge::fade(floor_color(), edge::Edge::Top, 64))
        .child(std::move(top))
        .child(std::move(bottom));

    gui::Div connect = gui::div();
    // Placed at the measured height of the top overlay, so the row starts right below the mode
    // picker.
    connect.absolute().top(*m_top_inset).left(0).right(0).flex().flex_row().justify_center().child(render_connect_row(feed, cx));
    root.child(std::move(padded(connect)));

    if (auto detail = render_detail(minds, window, cx))
        root.child(std::move(*detail));
    return root;
}

}
