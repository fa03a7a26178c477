/*
 * Turns a feed snapshot into the meadow's elements on each render: cards become flights, counters
 * and labels, and a canvas closure keeps the inputs it needs to paint later. Label positions rest
 * on canvas bounds held in a cell shared with the painter, so labels appear only once that cell is
 * filled. Label boxes are measured first, then spread apart, then wrapped at their final places.
 * The event handlers change just the detail card's ramp or the cover and ask for a new render. The
 * ground is fetched at the first render and shared by seed.
 */
#include "app/meadow/meadow.h"

#include <algorithm>
#include <cmath>

#include "app/kit/fonts.h"
#include "app/meadow/detail.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "gui/canvas.h"
#include "gui/div.h"
#include "gui/window.h"
#include "sound/engine.h"
#include "texts/messages.h"

namespace meadow {

namespace {

// At most this many Home quorbs are drawn, so an old hive stays light.
constexpr size_t MAX_HOME_FLIGHTS = 8;

gui::Div render_feed_row(ui::Icon icon, gui::Hsla color, size_t count, i18n::Text label)
{
    gui::Div pill = gui::div();
    pill.flex().flex_row().items_center().gap(6).h(28).px(10)
        .bg(theme::pair(0x1E1D1A, 0xFFFDFB, 0.92f)).border(1).border_color(theme::pair(0x35322E, 0xEDE6DC))
        .rounded(10.6195f).text_size(0.75f * theme::ui_font_size())
        .child(ui::icon(icon, 14, color))
        .child(gui::div().text_color(theme::pair(0xF8F5F1, 0x1A150F)).font_weight(theme::emphasised_weight()).child(std::to_string(count)))
        .child(gui::div().text_color(theme::pair(0xA9A49C, 0x766F65)).child(std::string(label())));
    return pill;
}

}

std::vector<Flight> flights_of(std::vector<hive::QuorbCard> const& cards, std::map<std::string, float> const& progress)
{
    std::vector<Flight> flights;
    size_t homes = 0;
    for (auto it = cards.rbegin(); it != cards.rend(); ++it) {
        if (it->state == hive::QuorbState::Home) {
            // Skips instead of stopping, because Flying and Lost cards further towards the front
            // must still get a flight.
            if (homes >= MAX_HOME_FLIGHTS)
                continue;
            ++homes;
        }
        auto p = progress.find(it->meta.name);
        // The index is the flight's place in this result, not in the cards, so skipped Home cards
        // leave no gap. A quorb without a progress entry starts at 0.
        flights.push_back({ it->meta.name, flights.size(), p == progress.end() ? 0.0f : p->second, it->state });
    }
    return flights;
}

// Counts every card, so the Home counter can show more than the number of Home flights drawn.
StateCounts count_states(std::vector<hive::QuorbCard> const& cards)
{
    StateCounts counts;
    for (auto const& card : cards) {
        switch (card.state) {
        case hive::QuorbState::Flying:
            ++counts.flying;
            break;
        case hive::QuorbState::Home:
            ++counts.home;
            break;
        case hive::QuorbState::Lost:
            ++counts.lost;
            break;
        }
    }
    return counts;
}

// With 2 flying this gives 0.8; with 3 or more it stays at 1.05.
float activity_level(size_t flying) { return static_cast<float>(std::min<size_t>(flying, 3)) * 0.25f + 0.3f; }

std::string label_status(hive::QuorbState state, float progress)
{
    if (state == hive::QuorbState::Lost)
        return std::string(i18n::quorb_lost());
    // The clamp comes before the rounding, so progress outside the range still reads 0% or 100%;
    // 0.426 reads 43%.
    return std::to_string(static_cast<int>(std::round(std::clamp(progress, 0.0f, 1.0f) * 100))) + "%";
}

// The view maps world pixels to window pixels, while labels are placed inside the stage, so the
// view's origin is taken off again. The label is 20 high and its top sits 24 above the anchor,
// which leaves 4 window pixels below it. The 32 to the left is fixed and does not depend on the
// text's length.
gui::Point label_position(Flight const& flight, MeadowView const& view)
{
    auto p = flight_point(name_hash(flight.name), flight.index, flight.progress);
    // Four world pixels above the top of the quorb's sprite.
    auto anchor = view.to_window(16 * p.x, 16 * (p.y + 0.4f) - 19);
    return { anchor.x - view.origin_x - 32, anchor.y - view.origin_y - 24 };
}

// The width of a label as it is laid out: border, padding, the dot, the gaps and its two texts.
float label_width(gui::Window& window, std::string const& name, std::string const& status)
{
    // Font and size must match those of the tag built in render(), or the boxes that
    // spread_labels() works on differ from what is drawn.
    float size = 0.75f * theme::ui_font_size();
    auto width = [&](std::string const& text) {
        gui::TextRun run;
        run.len = text.size();
        run.font = theme::mono_font(false);
        auto line = window.text_system().layout_line(text, size, { &run, 1 });
        return line ? line->width : 0.0f;
    };
    // The fixed parts add up to 28 pixels: 2 for the border, 12 for the padding, 6 for the dot and
    // 8 for two gaps. Change them together with the tag's styling. A text whose layout fails
    // counts as 0 wide.
    return 2 * 1 + 2 * 6 + 6 + 2 * 4 + width(name) + width(status);
}

// Labels in list order: one that would cover a label placed before it moves up
// above that one (below it where the stage has no room above), so no name hides another.
void spread_labels(std::vector<gui::Bounds>& boxes)
{
    constexpr float GAP = 2;
    auto overlap = [](gui::Bounds const& a, gui::Bounds const& b) {
        // The comparisons are strict, so boxes exactly GAP apart do not overlap. That is what lets
        // a box settle after being moved to that distance.
        return a.left() < b.right() + GAP && b.left() < a.right() + GAP && a.top() < b.bottom() + GAP && b.top() < a.bottom() + GAP;
    };
    // Box 0 stays where it is, and each later box is checked only against those before it, which
    // are no longer moved.
    for (size_t i = 1; i < boxes.size(); ++i) {
        // A move can land on another placed label, so the search starts again from the first one.
        // The cap ends the loop when moves keep going back and forth.
        for (size_t tries = 0; tries < 4 * boxes.size(); ++tries) {
            size_t j = 0;
            while (j < i && !overlap(boxes[i], boxes[j]))
                ++j;
            if (j == i)
                break;
            // For boxes 20 high, one in the way at top 50 sends this one to 28, so it ends at 48.
            // One at top 10 would give -12, above the stage, so this one goes to 32 instead.
            float up = boxes[j].top() - GAP - boxes[i].size.height;
            boxes[i].origin.y = up >= 0 ? up : boxes[j].bottom() + GAP;
        }
    }
}

// The bounds cell starts out empty and is held by shared pointer, so that the paint closures and
// later renders see the same one. The ground is left unset here for render() to fetch.
Meadow::Meadow(FeedReader feed, std::filesystem::path const& root, gui::Context<Meadow>& cx)
    : m_created(cx.now())
    , m_feed(std::move(feed))
    , m_bounds(std::make_shared<std::optional<gui::Bounds>>())
    , m_root(root)
{
}

void Meadow::take_ground(gui::Context<Meadow>& cx)
{
    // One ground per seed while any meadow of it lives; the first one shown builds it.
    auto [cache, fresh] = ground_for_seed(feed::terrain_seed(m_root));
    m_ground = cache;
    // A meadow that finds an existing cache starts no build of its own; that cache may still be
    // empty while the first meadow's build runs.
    if (fresh) {
        // The work gets its own copy of the root path and so never reads the meadow from the
        // background. Only the second callback, which is handed the meadow, touches the cache.
        m_ground_task = cx.spawn_background([root = m_root] { return ground_build_task(root); },
            [](Meadow& self, Ground ground, gui::Context<Meadow>&) { store_ground(*self.m_ground, std::move(ground)); });
    }
}

void Meadow::on_quorb_started(feed::QuorbLaunched const& launched, gui::Context<Meadow>& cx)
{
    m_detail.set(launched.name);
    cx.notify();
}

void Meadow::toggle_detail(std::string const& name, gui::Context<Meadow>& cx)
{
    // A card that is fading out still has its value but is no longer opening, so a click on its
    // label then brings it back instead of closing it again.
    if (m_detail.opening && m_detail.value == name)
        m_detail.close_at(cx.now());
    else
        m_detail.show_at(name, cx.now());
    cx.notify();
}

void Meadow::close_detail(gui::Context<Meadow>& cx)
{
    if (m_detail.value)
        m_detail.close_at(cx.now());
    cx.notify();
}

void Meadow::set_cover(float cover, gui::Context<Meadow>& cx)
{
    if (cover == m_cover)
        return;
    m_cover = cover;
    cx.notify();
}

gui::AnyElement Meadow::render(gui::Window& window, gui::Context<Meadow>& cx)
{
    // The ground's mesh is megabytes per project: only a meadow that is shown holds one.
    if (!m_ground)
        take_ground(cx);
    auto now = cx.now();
    // One tick per 140 ms since creation, so 1000 ms gives tick 7. The comparison keeps a clock
    // reading at or before the creation time from turning into a huge unsigned number.
    std::uint64_t ticks = now > m_created ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_created).count()) / 140 : 0;

    // Static, because `cards` is a reference that must stay valid for the whole render even when
    // the feed is gone.
    static std::vector<hive::QuorbCard> const no_cards;
    feed::Feed const* feed = m_feed ? m_feed(cx.app()) : nullptr;
    auto const& cards = feed ? feed->cards : no_cards;
    static std::map<std::string, float> const no_progress;
    auto flights = flights_of(cards, feed ? feed->progress : no_progress);
    auto counts = count_states(cards);

    sound::set_activity_level(activity_level(counts.flying));

    gui::Div counters = gui::div();
    counters.id("meadow-counters").absolute().top(12).left(12).flex().flex_row().gap(6)
        .child(render_feed_row(ui::Icon::Bot, theme::pair(0xFFCB70, 0xC48D0E), counts.flying, i18n::quorb_flying))
        .child(render_feed_row(ui::Icon::CheckCircle, theme::pair(0x2A9B4F, 0x2A9B4F), counts.home, i18n::quorb_home))
        .child(render_feed_row(ui::Icon::AlertCircle, theme::pair(0xDC2627, 0xDC2627), counts.lost, i18n::quorb_lost));

    // Labels follow the canvas of the previous paint.
    std::vector<gui::Div> labels;
    std::vector<gui::Bounds> places;
    if (*m_bounds) {
        // Fitted with the current cover, so a change of cover moves the labels in the same render,
        // even though the bounds are older.
        MeadowView view = fit_view(**m_bounds, window.scale_factor(), m_cover);
        for (auto const& flight : flights) {
            if (flight.state == hive::QuorbState::Home)
                continue;
            // Flights carry no card pointer, so the card is looked up by name.
            auto card = std::find_if(cards.begin(), cards.end(), [&](hive::QuorbCard const& c) { return c.meta.name == flight.name; });
            if (card == cards.end())
                continue;
            // The highlight goes as soon as the card begins to close, not when its fade has ended.
            bool selected = m_detail.opening && m_detail.value == card->meta.name;
            gui::Hsla border = theme::pair(0xF8F5F1, 0x1A150F, selected ? 1.0f : theme::is_dark() ? 0.12f : 0.14f);
            std::string name = card->meta.name;
            auto status = label_status(card->state, flight.progress);
            gui::Div tag = gui::div();
            with_mono_font(tag).id("tag-" + name).flex().flex_row().items_center().gap(4).h(20).px(6)
                .bg(theme::pair(0x1E1D1A, 0xFFFDFB, 0.94f)).border(1).border_color(border).rounded(7.0796f)
                .shadow(theme::shadow(1)).cursor_pointer().text_size(0.75f * theme::ui_font_size())
                .child(gui::div().w(6).h(6).rounded_full().bg(theme::color(state_token(card->state))))
                .child(gui::div().text_color(theme::pair(0xF8F5F1, 0x1A150F)).child(name))
                .child(gui::div().text_color(theme::pair(0xA9A49C, 0x766F65)).child(status))
                .on_click(cx.listener([name](Meadow& self, gui::ClickEvent const&, gui::Window&, gui::Context<Meadow>& cx) { self.toggle_detail(name, cx); }));
            // Both lists grow together, so the same index means the same label below. The height
            // of 20 repeats the tag's own height.
            places.push_back({ label_position(flight, view), { label_width(window, name, status), 20 } });
            labels.push_back(std::move(tag));
        }
    }
    // Must run before the wrappers are built, since they read the final positions.
    spread_labels(places);
    for (size_t i = 0; i < labels.size(); ++i) {
        gui::Div wrapper = gui::div();
        wrapper.absolute().left(places[i].left()).top(places[i].top()).child(std::move(labels[i]));
        labels[i] = std::move(wrapper);
    }

    std::optional<gui::AnyElement> detail;
    if (m_detail.value) {
        // Both results are tested after progress() has run, so nothing that the call leaves empty
        // is dereferenced. Without a feed there is no card, even if a name is set.
        auto p = m_detail.progress(window, cx.reduce_motion());
        if (p && m_detail.value && feed)
            detail = render_quorb_card_detail(cards, *feed, cx, *m_detail.value, p->value);
    }

    // The closure owns these inputs because painting happens after render() has returned. The
    // flights are moved out here, so nothing below may read them.
    PaintInputs inputs;
    inputs.flights = std::move(flights);
    inputs.bounds = m_bounds;
    inputs.terrain = feed ? feed->terrain : nullptr;
    inputs.ground = m_ground;
    inputs.ticks = ticks;
    inputs.cover = m_cover;
    gui::Canvas canvas = gui::canvas([](gui::Bounds, gui::Window&) {},
        [inputs = std::move(inputs)](gui::Bounds bounds, gui::Window& window) { paint_meadow(bounds, window, inputs); });
    canvas.size_full();

    gui::Div stage = gui::div();
    // The stage is relative so that the absolutely placed labels and counters are measured from
    // its own corner.
    stage.id("meadow").size_full().relative().bg(gui::rgb(GROUND_COLOR)).child(std::move(canvas));
    for (auto& label : labels)
        stage.child(std::move(label));
    stage.child(std::move(counters));
    if (detail)
        stage.child(std::move(*detail));
    return stage;
}

}
