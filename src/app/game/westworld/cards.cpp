// The texts on the dial: open-slot labels and tool cards laid along the band's
// inner edge, and the player card beside the head.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/game/circle.h"
#include "app/kit/fonts.h"
#include "app/game/text.h"
#include "app/game/westworld/scene.h"
#include "app/kit/theme.h"
#include "gui/window.h"
#include "texts/i18n.h"
#include "texts/messages.h"

namespace game::westworld {

namespace {


// The two leading spaces belong to the text: open_slot_label puts it directly after the slot
// number.
constexpr i18n::Message OPEN_SLOT { "  OPEN SLOT", "  空位", "  空き" };
constexpr i18n::Message NEW_TOOL { "NEW", "新", "新着" };
constexpr i18n::Message HOLDING { "■ HOLD", "■ 待机", "■ 待機" };
constexpr i18n::Message PLAYING { "▶ PLAYING", "▶ 播放中", "▶ 再生中" };
constexpr i18n::Message QUEUE { "QUEUE", "队列", "キュー" };
constexpr i18n::Message TOKENS { "TOKENS", "TOKEN", "トークン" };

gui::Font bold_ui()
{
    auto font = theme::ui_font();
    font.weight = theme::emphasised_weight();
    return font;
}

// True for the first 4 s after the first use. A first use later than `now` also counts as new;
// testing it first keeps the unsigned subtraction from wrapping.
bool is_new(world::mind::ToolStat const& tool, std::uint64_t now) { return now < tool.first_at || now - tool.first_at < 4000; }

}

// Slots count from 0 inside and from 1 on screen: slot 0 reads "S01  OPEN SLOT" in English.
std::string open_slot_label(size_t slot) { return fmt::format("S{:02}{}", slot + 1, i18n::pick(OPEN_SLOT)); }

std::string card_header(size_t slot, size_t slots) { return fmt::format("S{:02}/{:02}", slot + 1, slots); }

// A tool used three times, last 5 s ago and still new, reads "×3  -5s  NEW" in English.
std::string tool_stats_label(world::mind::ToolStat const& tool, std::uint64_t now)
{
    std::string label = fmt::format("×{}  {}", tool.count, age_label(tool.last_at, now));
    if (is_new(tool, now))
        label += fmt::format("  {}", i18n::pick(NEW_TOOL));
    return label;
}

std::array<std::uint32_t, 24> sparkline(world::mind::Minds const& minds, std::string const& tool, std::uint64_t now)
{
    std::array<std::uint32_t, 24> buckets {};
    for (auto const& e : minds.events) {
        if (e.tool != tool)
            continue;
        std::uint64_t age = now > e.at ? now - e.at : 0;
        // Also guards the index below, which would wrap below zero from 360,000 ms on.
        if (age >= 360000)
            continue;
        // Ages up to 14,999 ms fall into bucket 23, 20,000 ms into 22 and 359,999 ms into 0, so
        // time runs from left to right.
        buckets[23 - age / 15000] += 1;
    }
    return buckets;
}

// Finds the vertical room of a slot's card: the slot's two edges are projected onto the y axis at
// the middle of the band, and the card is centred on the slot between them.
CardSpan card_span(Layout const& l, float theta, float h, size_t rows, float ui)
{
    float f = 0.75f * ui;
    float Rm = (l.band_radius + l.outer_radius) / 2;
    // The angles are limited to ±π/2, where the sine turns back; beyond that an edge would move
    // towards the centre again. The 12 px keep neighbouring cards apart.
    float ya = l.centre_y + Rm * std::sin(std::max(theta - h, -PI / 2)) + 12;
    float yb = l.centre_y + Rm * std::sin(std::min(theta + h, PI / 2)) - 12;
    // The wanted height: name line, statistics, sparkline and rows. With ui = 16 and 5 rows it is
    // 25.6 + 18 + 30 + 90 = 163.6 px.
    float height = 1.6f * ui + 18 + 30 + static_cast<float>(rows) * 1.5f * f;
    // The inner max keeps the clamp's upper bound from falling below its lower one. A card taller
    // than its slot thus starts at the slot's upper edge and is cut at the bottom.
    float top = std::max(std::clamp(l.centre_y + Rm * std::sin(theta) - height / 2, ya, std::max(yb - height, ya)), l.top + 8);
    float limit = std::min(l.bottom - 8, yb);
    // Less than three small text lines of room hides the card altogether.
    return { top, limit, top + 3 * f <= limit };
}

void paint_slots(PaintArgs const& args, gui::Window& window)
{
    auto const& l = args.layout;
    auto const& scene = args.scene;
    auto const& minds = args.minds;
    size_t N = slot_count(minds);
    float s = 2 * PI / static_cast<float>(N), h = s / 2;
    float ui = theme::ui_font_size(), f = 0.75f * ui;
    float Ri = l.band_radius, R = l.outer_radius, Rm = (Ri + R) / 2;
    float cx = l.centre_x, cy = l.centre_y;
    auto [a_top, a_bottom] = visible_arc(l);
    // The x of the band's inner circle at height y, plus 20 px. It is asked anew for each line of
    // text, so the lines follow the curve; outside the circle's height the root is held at 0.
    auto x_at = [&](float y) { return cx + std::sqrt(std::max(0.0f, Ri * Ri - (y - cy) * (y - cy))) + 20; };
    auto mono = theme::mono_font(false);
    std::uint64_t now = args.now;

    for (size_t k = 0; k < N; ++k) {
        // std::remainder brings the angle into -π to π, and the next step moves -π itself to π, so
        // each direction has one value for the comparisons below.
        float theta = std::remainder(static_cast<float>(k) * s + scene.angle, 2 * PI);
        if (theta <= -PI)
            theta += 2 * PI;
        // Tests the slot's whole width, so a slot that is only partly inside the visible arc is
        // still drawn.
        if (!(theta + h >= a_top && theta - h <= a_bottom))
            continue;
        // The tools fill the first slots in their own order; the slots after them are open.
        if (k >= minds.tools.size()) {
            float y = cy + Rm * std::sin(theta);
            paint_text(window, args.app, open_slot_label(k), mono, theme::color(14), x_at(y), y - 8, f);
            continue;
        }
        auto const& tool = minds.tools[k];
        bool current = scene.has_focus && scene.focus_tool == k;
        auto span = card_span(l, theta, h, tool.recent.size(), ui);
        if (!span.shown)
            continue;
        float T = span.top, B = span.limit;
        paint_text(window, args.app, card_header(k, N), mono, theme::color(current ? 37 : 14), x_at(T), T, 0.85f * f);

        float y1 = T + 18;
        bool fresh = is_new(tool, now);
        if (fresh) {
            shadow_disc(window, { x_at(y1) + 40, y1 + 10 }, 48, amber_hsla(0.4f), 28);
        }
        // The painted width places the statistics 12 px behind the name, whatever its length.
        float w = paint_text(window, args.app, tool.name, bold_ui(), theme::color(current ? 4 : 13), x_at(y1), y1, ui);
        paint_text(window, args.app, tool_stats_label(tool, now), mono, theme::color(fresh ? 37 : 14), x_at(y1) + w + 12, y1 + 4, f);

        float y2 = y1 + 1.6f * ui;
        float x2 = x_at(y2);
        window.paint_quad(gui::fill({ { x2, y2 + 18 }, { 120, 1 } }, theme::pair(0x403D37, 0xDED6C9)));
        auto buckets = sparkline(minds, tool.name, now);
        // At least 1, so a tool without calls in the last six minutes does not divide by zero.
        std::uint32_t m = std::max<std::uint32_t>(1, *std::max_element(buckets.begin(), buckets.end()));
        for (size_t b = 0; b < buckets.size(); ++b) {
            if (buckets[b] == 0)
                continue;
            float ratio = static_cast<float>(buckets[b]) / static_cast<float>(m);
            // Bars are scaled to the tool's own peak: 4 calls with a peak of 8 give 8 px. The 2 px
            // minimum keeps a single call visible beside a high peak.
            float height = std::max(ratio * 16, 2.0f);
            auto fill = theme::color(current ? 35 : 33);
            // The alpha factor grows with the count too: half the peak gives 0.725, the peak
            // itself 1.
            fill.a *= buckets[b] * 0.55f / static_cast<float>(m) + 0.45f;
            window.paint_quad(gui::fill({ { x2 + 5 * static_cast<float>(b), y2 + 18 - height }, { 3, height } }, fill));
        }

        for (size_t i = 0; i < tool.recent.size(); ++i) {
            float y = y2 + 30 + static_cast<float>(i) * 1.5f * f;
            // The rows go downwards, so once one does not fit, none after it would.
            if (y + 1.5f * f > B)
                break;
            float x = x_at(y);
            gui::Hsla colour;
            if (i == 0 && current) {
                colour = theme::pair(0xF8F5F1, 0x1A150F);
                window.paint_quad(gui::fill({ { x - 8, y + 2 }, { 2, 1.5f * f - 4 } }, amber_hsla(1)));
            } else {
                // Older rows fade by 0.045 each: the first has full alpha, the eleventh 0.55.
                colour = theme::pair(0xA9A49C, 0x766F65, i == 0 ? 1.0f : 1 - 0.045f * static_cast<float>(i));
            }
            paint_text(window, args.app, fmt::format("{:02}", i + 1), mono, theme::pair(0x7C776F, 0x8E867B), x, y, f);
            // Room from the row's start to a circle 30 px inside the outer edge, less 16 px; it
            // differs from row to row.
            float room = cx + std::sqrt(std::max(0.0f, (R - 30) * (R - 30) - (y - cy) * (y - cy))) - 16 - x;
            // Estimates a character as 0.62 of the font size. With f = 12 and 200 px of room that
            // is 26 columns, of which 4 are set aside for the row number.
            auto q = static_cast<size_t>(std::floor(std::max(0.0f, room) / (0.62f * f)));
            // The check for q < 4 prevents an unsigned wrap to a huge limit; 0 leaves just the
            // ellipsis of a non-empty text.
            paint_text(window, args.app, ellipsize_front(tool.recent[i], q < 4 ? 0 : q - 4), mono, colour, x + 24, y, f);
        }
    }
}

gui::Point player_card_origin(Layout const& l)
{
    float R = l.outer_radius;
    // Beside the head, but held inside the layout: 316 is the card's 300 px width plus a 16 px
    // margin on the right.
    return { std::min(l.centre_x + (R + 24) * 0.9800666f + 28, l.right - 316), std::max(l.centre_y - (R + 24) * 0.19866933f - 132, l.top + 12) };
}

// On hold only when the current event has run to its end and nothing waits behind it.
std::string player_title(Scene const& scene) { return std::string(i18n::pick(scene.progress >= 1 && scene.queued == 0 ? HOLDING : PLAYING)); }

// Padded to five digits, as in "#00042"; longer numbers simply grow.
std::string event_number(std::uint64_t shown) { return fmt::format("#{:05}", shown); }

std::string queue_label(std::uint64_t queued)
{
    if (queued == 0)
        return fmt::format("{}   0", i18n::pick(QUEUE));
    // Right-aligned to three columns, so the label keeps its width up to 999; the zero case above
    // has the same spacing.
    return fmt::format("{} {:>3}", i18n::pick(QUEUE), queued);
}

std::string call_suffix(std::uint32_t repeats, std::uint32_t retargets)
{
    // A single call gets no count, so the suffix may be empty or hold only the parameter label.
    std::string out = repeats >= 2 ? fmt::format("×{}", repeats) : std::string();
    if (retargets != 0)
        out += "  " + i18n::params_label(retargets);
    return out;
}

std::string token_detail(std::uint64_t think, std::uint64_t out)
{
    // Japanese puts the word before the number, so each language has its own pattern and argument
    // names stay in one order.
    switch (i18n::language_index()) {
    case 1:
        return fmt::format("+{} 思考 · +{} 输出", think, out);
    case 2:
        return fmt::format("思考+{} ・ 出力+{}", think, out);
    default:
        return fmt::format("+{} think · +{} out", think, out);
    }
}

void paint_player_card(PaintArgs const& args, gui::Window& window)
{
    auto const& scene = args.scene;
    if (!scene.current)
        return;
    auto const& event = *scene.current;
    float ui = theme::ui_font_size(), f = 0.75f * ui;
    auto [xc, yc] = player_card_origin(args.layout);
    gui::Bounds card { { xc, yc }, { 300, 104 } };

    // The glow follows the show's heat: alpha 0.1 when cold, 0.35 at a heat of 1.
    window.paint_shadows(card, gui::Corners<float>::all(6), { gui::BoxShadow { amber_hsla(scene.heat * 0.25f + 0.1f), {}, 24, 0, false } });
    auto body = gui::fill(card, theme::pair(0x1E1D1A, 0xFFFDFB, 0.86f), 6);
    body.border_widths = gui::Edges<float>::all(1);
    body.border_color = theme::pair(0x403D37, 0xDED6C9);
    window.paint_quad(body);
    window.paint_quad(gui::fill({ { xc, yc + 10 }, { 2, 84 } }, amber_hsla(1)));

    auto mono = theme::mono_font(false);
    auto mono_bold = theme::mono_font(true);
    float small = 0.85f * f;
    paint_text(window, args.app, player_title(scene), mono, theme::color(14), xc + 14, yc + 12, small);
    paint_text(window, args.app, event_number(scene.shown), mono, theme::color(14), xc + 106, yc + 12, small);
    if (scene.queued > 0)
        paint_text(window, args.app, queue_label(scene.queued), mono_bold, theme::color(37), xc + 216, yc + 12, small);
    else
        paint_text(window, args.app, queue_label(0), mono, theme::color(14), xc + 216, yc + 12, small);

    std::string title, detail, suffix;
    // std::get throws for any other kind, so the check has to come first. Token events leave the
    // suffix empty.
    if (event.is_tokens()) {
        auto const& tokens = std::get<TokenDelta>(event.kind);
        title = i18n::pick(TOKENS);
        detail = token_detail(tokens.thinking, tokens.output);
    } else {
        title = std::string(event.tool());
        detail = event.detail;
        suffix = call_suffix(event.repeats, event.distinct_details);
    }
    float w = paint_text(window, args.app, title, bold_ui(), theme::color(4), xc + 14, yc + 32, ui);
    paint_text(window, args.app, suffix, mono_bold, theme::color(37), xc + 14 + w + 10, yc + 36, f);
    // Cut at the front, since the end of a path tells more than its start.
    paint_text(window, args.app, ellipsize_front(detail, 38), mono, theme::pair(0xA9A49C, 0x766F65), xc + 14, yc + 58, f);

    window.paint_quad(gui::fill({ { xc + 14, yc + 82 }, { 272, 1 } }, theme::pair(0x403D37, 0xDED6C9)));
    // Covers the thin line drawn just before as progress grows: 0.5 fills 136 of 272 px. The clamp
    // keeps the bar inside the card.
    window.paint_quad(gui::fill({ { xc + 14, yc + 81.5f }, { std::clamp(scene.progress, 0.0f, 1.0f) * 272, 2 } }, amber_hsla(1)));
    std::uint64_t dots = std::min<std::uint64_t>(scene.queued, 24);
    // One dot per waiting event, fading from full alpha to about 0.33 at the 24th.
    for (std::uint64_t i = 0; i < dots; ++i)
        window.paint_quad(gui::fill({ { xc + 14 + 8 * static_cast<float>(i), yc + 90 }, { 5, 5 } }, amber_hsla(1 - 0.7f * static_cast<float>(i) / 24)));
    // With 30 waiting events there are 24 dots and "+6". The dots end 203 px from the card's edge,
    // just before this label at 210.
    if (scene.queued >= 25)
        paint_text(window, args.app, fmt::format("+{}", scene.queued - 24), mono, theme::color(37), xc + 210, yc + 85, small);
}

}
