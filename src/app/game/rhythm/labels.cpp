// The rhythm board's texts: the label and plate painters, dial sector names,
// lane names, queue badges, new-lane banners, the judgement word, the score
// block with combo and queue counters, and the card of the current event.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/kit/fonts.h"
#include "app/game/rhythm/rhythm.h"
#include "app/game/text.h"
#include "app/kit/theme.h"
#include "base/utf8.h"
#include "gui/window.h"
#include "texts/i18n.h"
#include "texts/messages.h"

namespace game::rhythm {

namespace {

// Turns a prepared Stage into the board's text. The painters read positions, ages and counts from
// the Stage and leave it unchanged; any fade, pop or slide is recomputed from an age or progress
// value on each call, so nothing here remembers the last frame. Text reaches the window through
// paint_label, which cleans and shapes it, while small formatting helpers build the strings and
// label_width measures them when a plate must be sized first. Plates are painted before their text
// so that the text lies on top.
constexpr i18n::Message OPEN_SECTOR { "OPEN", "空闲", "空き" };
constexpr i18n::Message LANE_BANNER { "LANE {} UNLOCKED", "音轨 {} 已解锁", "レーン{} 解放" };
constexpr i18n::Message SCORE { "SCORE", "得分", "スコア" };
constexpr i18n::Message COMBO { "COMBO", "连击", "コンボ" };
constexpr i18n::Message QUEUE { "QUEUE", "队列", "キュー" };
constexpr i18n::Message BEST_LINE { "MAX COMBO {}  ·  {} BPM", "最高连击 {} · {} BPM", "最高コンボ{} ・ {}BPM" };
constexpr i18n::Message TOKEN_LINE { "THINK +{}  ·  OUT +{}", "思考 +{} · 输出 +{}", "思考+{} ・ 出力+{}" };

gui::Font mono() { return theme::mono_font(false); }
gui::Font mono_bold() { return theme::mono_font(true); }
gui::Hsla dim() { return theme::pair(0x7C776F, 0x8E867B); }
gui::Hsla ink(float alpha = 1) { return theme::pair(0xF8F5F1, 0x1A150F, alpha); }
gui::Hsla soft() { return theme::pair(0xA9A49C, 0x766F65); }
gui::Hsla gold(float alpha = 1) { return theme::pair(0xFFCB70, 0xC48D0E, alpha); }


// Cuts after count code points, not bytes, so a multi-byte name is never split in the middle.
// Combining marks count as characters of their own.
std::string first_chars(std::string_view text, size_t count)
{
    size_t i = 0, taken = 0;
    while (i < text.size() && taken < count) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 110xxxxx is 2 bytes, 1110xxxx is 3, 11110xxx is
        // 4. A stray byte counts as one, so the loop still advances on malformed text, and the min
        // on the next line stops a truncated tail from running past the end.
        size_t len = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 1;
        i = std::min(i + len, text.size());
        ++taken;
    }
    return std::string(text.substr(0, i));
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives the number of
// code points. "×3" is three bytes but counts as 2.
size_t char_count(std::string_view text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// y of the counters: above the dial's outline at x, no higher than below the header line.
float counter_y(Stage const& s, float x, float size)
{
    // Where x lies outside this circle the root is clamped to 0 instead of becoming NaN. The 2.8
    // sizes reserve the counter's height: its caption starts 2.08 sizes down and has a line height
    // of 1.2 * 0.6 = 0.72.
    float r = s.outer_radius + 14;
    float dx = x - s.centre.x;
    return std::max(s.centre.y - std::sqrt(std::max(r * r - dx * dx, 0.0f)) - 16 - 2.8f * size, s.header_y + 12);
}

}

// Measures without painting. It must sanitize and shape exactly as paint_label does, or plates
// sized from this width will not fit the text painted on them.
float label_width(gui::Window& window, std::string_view text, LabelStyle const& style)
{
    if (text.empty())
        return 0;
    std::string clean = sanitize_label(text);
    gui::TextRun run;
    run.len = clean.size();
    run.font = style.font;
    run.color = style.colour;
    auto shaped = window.text_system().layout_line(clean, style.size, { &run, 1 });
    return shaped ? shaped->width : 0;
}

// The anchor is the share of the width lying left of x: 0 starts the text at x, 0.5 centres it, 1
// ends it there. Returns the painted width so that a caller can place the next piece, or 0 when
// the text is empty or shaping fails.
float paint_label(gui::Window& window, gui::App&, std::string_view text, LabelStyle const& style, float x, float y, float anchor)
{
    if (text.empty())
        return 0;
    std::string clean = sanitize_label(text);
    gui::TextRun run;
    // The run has to span the cleaned string; the raw text may differ in length.
    run.len = clean.size();
    run.font = style.font;
    run.color = style.colour;
    auto shaped = window.text_system().layout_line(clean, style.size, { &run, 1 });
    if (!shaped)
        return 0;
    window.paint_line(*shaped, { x - anchor * shaped->width, y }, 1.2f * style.size, { &run, 1 });
    return shaped->width;
}

// The plate is centred on the dial's x, so callers give only its top and size.
void paint_plate(Stage const& s, gui::Window& window, Plate const& plate)
{
    auto quad = gui::fill({ { s.centre.x - plate.width / 2, plate.top }, { plate.width, plate.height } }, theme::pair(0x0F0E0C, 0xFCFAF6, 0.92f), 4);
    quad.border_color = theme::pair(0x403D37, 0xDED6C9);
    quad.border_widths = gui::Edges<float>::all(1);
    window.paint_quad(quad);
}

std::string slot_label(std::uint64_t sector, std::uint64_t sectors) { return fmt::format("S{:02}/{:02}", sector, sectors); }
// Tools are numbered from 0 but shown from 1, so tool 4 reads "05". The number is padded first
// because the translations hold a plain {}. Since fmt::runtime skips the compile-time check, a
// translation asking for more arguments than are passed here throws when it is formatted.
std::string lane_banner(std::uint64_t tool) { return fmt::format(fmt::runtime(i18n::pick(LANE_BANNER)), fmt::format("{:02}", tool + 1)); }
// Pads to seven digits, so 1234 becomes 0001234; larger scores simply grow wider.
std::string score_text(std::uint64_t score) { return fmt::format("{:07}", score); }
std::string best_line(std::uint32_t max_combo, std::uint32_t rate) { return fmt::format(fmt::runtime(i18n::pick(BEST_LINE)), max_combo, rate); }
std::string token_line(std::uint64_t think, std::uint64_t out) { return fmt::format(fmt::runtime(i18n::pick(TOKEN_LINE)), think, out); }
// Three steps of colour: a combo of 0 gives token 14, 1 to 49 gives 4, and 50 or more gives 37.
unsigned combo_token(std::uint32_t combo) { return combo == 0 ? 14 : combo < 50 ? 4 : 37; }

// Each part brings its own two leading spaces, so the suffix can be placed straight after the
// target. A single call with no retargets gives an empty string, which paints nothing.
std::string call_suffix(std::uint32_t repeats, std::uint32_t retargets)
{
    std::string out;
    if (repeats >= 2)
        out += fmt::format("  ×{}", repeats);
    if (retargets > 0)
        out += "  " + i18n::params_label(retargets);
    return out;
}

void paint_sector_labels(Stage const& s, std::vector<world::mind::ToolStat> const& tools, gui::Window& window, gui::App& app)
{
    float S = theme::ui_font_size(), size = 0.75f * S;
    // Sectors share the full turn equally, starting from dial_angle. Rhythm::prepare aims that
    // angle so that the staged tool's sector comes to rest at the top.
    float step = 2 * std::numbers::pi_v<float> / static_cast<float>(s.sectors);
    float band = s.outer_radius - s.inner_radius - 24;
    float r1 = s.inner_radius + 0.42f * band, r2 = s.inner_radius + 0.84f * band;
    bool has_focus = s.frame.staged_tool_key.has_value();
    for (std::uint64_t k = 0; k < s.sectors; ++k) {
        float c = s.dial_angle + static_cast<float>(k) * step;
        mesh::Point p { s.centre.x + r1 * std::cos(c), s.centre.y + r1 * std::sin(c) };
        // Most of a large dial can lie off the board, so sectors whose name would fall outside are
        // skipped. Written as a negated test, it also drops NaN positions.
        if (!(p.x >= s.left + 30 && p.x <= s.left + s.width - 30 && p.y >= s.top && p.y <= s.bottom - 10))
            continue;
        bool focused = has_focus && *s.frame.staged_tool_key == k;
        // The dial can have more sectors than tools, because prepare enforces a minimum; the
        // surplus ones are marked as open and must not index tools.
        if (k >= tools.size())
            paint_label(window, app, i18n::pick(OPEN_SECTOR), { dim(), mono(), 0.85f * size }, p.x, p.y - 0.6f * size, 0.5f);
        else if (focused)
            paint_label(window, app, fmt::format("{}  ×{}", tools[k].name, tools[k].count), { ink(), mono_bold(), size }, p.x, p.y - 0.6f * size, 0.5f);
        else
            paint_label(window, app, tools[k].name, { soft(), mono(), size }, p.x, p.y - 0.6f * size, 0.5f);
        mesh::Point q { s.centre.x + r2 * std::cos(c), s.centre.y + r2 * std::sin(c) };
        if (q.y < s.bottom - 8)
            paint_label(window, app, slot_label(k + 1, s.sectors), { theme::color(focused ? 37 : 14), mono(), 0.75f * size }, q.x, q.y - 0.5f * size, 0.5f);
    }
}

// Decides what fits on a lane: the focused lane gets its full name, others get four characters,
// and narrow ones get nothing. The focused flag is reset first, so it is valid even when no text
// is returned.
std::optional<std::string> lane_label(Stage const& s, std::vector<world::mind::ToolStat> const& tools, std::uint64_t i, bool& focused)
{
    focused = false;
    if (i >= tools.size())
        return std::nullopt;
    float r = s.fan_radius - 9;
    // The lane's width in pixels along the arc: a span of 1 radian at radius 460 with 10 lanes
    // gives 46.
    float w = s.fan_span * r / static_cast<float>(s.lane_count());
    bool has_focus = s.frame.staged_tool_key.has_value();
    std::uint64_t focus = s.frame.staged_tool_key.value_or(0);
    if (has_focus && i == focus) {
        focused = true;
        return tools[i].name;
    }
    // The focused lane's full name may spill sideways, so its neighbours need 64 pixels instead of
    // 26 to keep a label. At 46 pixels they go blank while lanes further off still show theirs.
    // Adding 1 on either side avoids unsigned wraparound at lane 0. has_focus matters because
    // focus falls back to 0, a real lane.
    bool neighbour = has_focus && (i + 1 == focus || focus + 1 == i);
    if (w < 26 || (neighbour && w < 64))
        return std::nullopt;
    return first_chars(tools[i].name, 4);
}

void paint_lane_labels(Stage const& s, std::vector<world::mind::ToolStat> const& tools, gui::Window& window, gui::App& app)
{
    float S = theme::ui_font_size(), size = 0.6375f * S;
    float r = s.fan_radius - 9;
    // The lane count follows a spring and can differ from the number of tools for a while, so the
    // smaller of the two bounds the loop.
    std::uint64_t count = std::min<std::uint64_t>(s.lane_count(), tools.size());
    for (std::uint64_t i = 0; i < count; ++i) {
        bool focused = false;
        auto text = lane_label(s, tools, i, focused);
        if (!text)
            continue;
        float c = s.angle(s.centre_t(i));
        LabelStyle style { theme::color(focused ? 4 : 14), focused ? mono_bold() : mono(), size };
        paint_label(window, app, *text, style, s.centre.x + r * std::cos(c), s.centre.y + r * std::sin(c) - 0.6f * size, 0.5f);
    }
}

void paint_queue_badges(Stage const& s, gui::Window& window, gui::App& app)
{
    float S = theme::ui_font_size(), size = 0.6f * S;
    LabelStyle style { gold(), mono_bold(), size };
    float progress = s.frame.event_progress;
    std::uint64_t stop = s.queue_shown;
    for (std::uint64_t i = 0; i < s.queue_shown && i < s.queue.size(); ++i) {
        // Depth along the lane, 0 at the dial and 1 at the header, with notes 0.16 apart. As
        // progress runs from 0 to 1 each note moves one place: the first goes from 0.16 to 0.
        float d = (static_cast<float>(i) + 1 - progress) * 0.16f;
        // Notes past the header are not on the board yet, and stop keeps their index for the
        // remainder below. With progress 0 the seventh note is at 7 * 0.16 = 1.12, so stop becomes
        // 6.
        if (d > 1) {
            stop = i;
            break;
        }
        auto const& note = s.queue[i];
        // Badges close to the header are left out, but the note still counts as shown, hence
        // continue and not break.
        if (!(d < 0.85f) || note.run <= 1)
            continue;
        float v = warp(std::max(d, 0.0f));
        float tl = s.edge_t(static_cast<double>(note.tool)), tr = s.edge_t(static_cast<double>(note.tool) + 1);
        auto el = lerp(s.near(tl), s.far(tl), v), er = lerp(s.near(tr), s.far(tr), v);
        // Places the badge 92% of the way across the lane at the note's depth, near its right
        // edge.
        paint_label(window, app, fmt::format("×{}", note.run), style, el.x + 0.92f * (er.x - el.x) + 3, el.y + 0.92f * (er.y - el.y) - 1.2f * size, 0);
    }
    // What the lanes could not show: 10 queued with a stop of 6 gives "+4". Comparing first keeps
    // the unsigned subtraction from wrapping.
    std::uint64_t more = s.frame.queued > stop ? s.frame.queued - stop : 0;
    if (more > 0) {
        auto end = s.far(s.edge_t(static_cast<double>(s.lane_count())));
        paint_label(window, app, fmt::format("+{}", more), style, end.x + 10, s.header_y - 0.6f * size, 0);
    }
}

void paint_lane_unlocks(Stage const& s, std::vector<world::mind::ToolStat> const& tools, gui::Window& window, gui::App& app)
{
    float S = theme::ui_font_size();
    for (auto const& note : s.notes) {
        float a = 1 - theme::ease(note.progress);
        float tl = s.edge_t(static_cast<double>(note.tool)), tr = s.edge_t(static_cast<double>(note.tool) + 1);
        // The midpoint between both lane edges, 78% of the way from the dial to the header.
        auto m = lerp(lerp(s.near(tl), s.far(tl), 0.78f), lerp(s.near(tr), s.far(tr), 0.78f), 0.5f);
        paint_label(window, app, lane_banner(note.tool), { gold(a), mono_bold(), 0.6f * S }, m.x, m.y - 34, 0.5f);
        // The banner needs only the number, but the name needs a tool that still exists in the
        // list.
        if (note.tool < tools.size())
            paint_label(window, app, tools[note.tool].name, { ink(a), mono(), 0.75f * S }, m.x, m.y - 20, 0.5f);
    }
}

void paint_judgement(Stage const& s, gui::Window& window, gui::App& app)
{
    auto const* call = s.call();
    float age = s.frame.event_age;
    // The judgement outlives its call, so a current call is required too; otherwise the word would
    // reappear over a token event.
    if (!call || !s.judgement || !(age < 0.8f))
        return;
    // Opaque until 0.45 s, then a linear fade that ends at 0.8 s, just as the early return takes
    // over. At 0.625 s alpha is 0.5.
    float alpha = 1 - std::clamp((age - 0.45f) / 0.35f, 0.0f, 1.0f);
    auto font = theme::ui_font();
    font.weight = theme::emphasised_weight();
    // Starts at 1.35 times the normal size and settles within 0.12 s.
    float size = theme::ui_font_size() * (1 + 0.35f * (1 - std::min(age / 0.12f, 1.0f)));
    float c = s.angle(s.centre_t(call->tool_key));
    float x = s.centre.x + (s.fan_radius + 40) * std::cos(c);
    float y = s.centre.y + (s.fan_radius + 40) * std::sin(c) - 14 * theme::ease(age / 0.8f) - 0.6f * size;
    paint_label(window, app, s.judgement->text, { theme::color_alpha(s.judgement->colour, alpha), font, size }, x, y, 0.5f);
}

void paint_hud(Stage const& s, gui::Window& window, gui::App& app)
{
    float S = theme::ui_font_size();
    paint_label(window, app, i18n::pick(SCORE), { dim(), mono(), 0.6f * S }, s.left + 20, s.top + 14, 0);
    paint_label(window, app, score_text(s.score), { ink(), mono_bold(), 1.2f * S }, s.left + 20, s.top + 28, 0);
    paint_label(window, app, best_line(s.max_combo, s.rate), { dim(), mono(), 0.6f * S }, s.left + 20, s.top + 32 + 1.5f * S, 0);

    // The combo number swells to 1.25 times on a call and is back to normal after 0.2 s. Its
    // caption below keeps a fixed offset, so it does not jump.
    float pop = s.call() ? 1 + 0.25f * (1 - std::min(s.frame.event_age / 0.2f, 1.0f)) : 1;
    // Combo sits left of the fan and is anchored right, queue sits right and is anchored left, so
    // longer numbers grow away from the lanes. The 90 pixel limits keep room for them at the
    // board's edges.
    float x = std::max(s.centre.x + s.fan_radius * std::cos(s.start_angle()) - 36, s.left + 90);
    float y = counter_y(s, x, S);
    paint_label(window, app, fmt::format("{}", s.combo), { theme::color(combo_token(s.combo)), mono_bold(), 1.6f * S * pop }, x, y, 1);
    paint_label(window, app, i18n::pick(COMBO), { dim(), mono(), 0.6f * S }, x, y + 2.08f * S, 1);

    float end = s.angle(s.edge_t(static_cast<double>(s.lane_count())));
    float qx = std::min(s.centre.x + s.fan_radius * std::cos(end) + 36, s.left + s.width - 90);
    float qy = counter_y(s, qx, S);
    paint_label(window, app, fmt::format("{}", s.frame.queued), { theme::color(s.frame.queued > 0 ? 37 : 14), mono_bold(), 1.6f * S }, qx, qy, 0);
    paint_label(window, app, i18n::pick(QUEUE), { dim(), mono(), 0.6f * S }, qx, qy + 2.08f * S, 0);
}

// Returns the widest plate allowed and its top. The height here must match h in paint_card, since
// the clamp to the board's bottom depends on it.
std::pair<float, float> card_limits(Stage const& s, float size)
{
    float h = 1.2f * size + 12;
    float top = std::min(s.centre.y - s.inner_radius + 14, s.bottom - h - 6);
    float r = s.inner_radius - 8;
    float dy = s.centre.y - (top + h);
    // Clamping before the root avoids NaN. The chord can then be as low as -32, which the lower
    // bound of widest absorbs.
    float chord = 2 * std::sqrt(std::max(r * r - dy * dy, 0.0f)) - 32;
    // On a board too narrow for both bounds the card keeps to the board.
    float widest = std::max(std::min(chord, 0.7f * s.width), std::min(120.0f, 0.7f * s.width));
    return { widest, top };
}

// Estimates how many characters of the target fit, taking 0.62 of the font size per character.
// With widest 400 and size 12, 368 / 7.44 gives 49; a 4-letter tool, a 4-character suffix and 2
// for the gap leave 39.
size_t target_budget(float widest, float size, std::string_view tool, std::string_view suffix)
{
    float chars = std::floor((widest - 32) / (0.62f * size));
    auto c = chars > 0 ? static_cast<std::int64_t>(chars) : 0;
    // Signed arithmetic lets a long tool name push the result below zero, which becomes 0 instead
    // of a huge size_t.
    std::int64_t b = c - static_cast<std::int64_t>(tool.size()) - static_cast<std::int64_t>(char_count(suffix)) - 2;
    return b > 0 ? static_cast<size_t>(b) : 0;
}

void paint_card(Stage const& s, gui::Window& window, gui::App& app)
{
    if (!s.frame.current)
        return;
    float size = 0.75f * theme::ui_font_size();
    float h = 1.2f * size + 12;
    auto [widest, top] = card_limits(s, size);
    auto const& event = s.frame.current->event;
    if (auto const* t = std::get_if<TokenDelta>(&event.kind)) {
        LabelStyle style { soft(), mono(), size };
        auto text = token_line(t->thinking, t->output);
        float w = label_width(window, text, style);
        paint_plate(s, window, { top, std::min(w + 32, widest), h });
        paint_label(window, app, text, style, s.centre.x, top + 6, 0.5f);
        return;
    }
    LabelStyle name_style { gold(), mono_bold(), size }, target_style { ink(), mono(), size }, suffix_style { soft(), mono(), size };
    std::string suffix = call_suffix(event.repeats, event.distinct_details);
    std::string name = base::to_upper(std::string(event.tool()));
    std::string target = ellipsize_front(sanitize_label(event.detail), target_budget(widest, size, event.tool(), suffix));
    // Widths come from the whole target, not the part typed so far, so the plate and the suffix
    // stay still while the text appears.
    float wn = label_width(window, name, target_style), wt = label_width(window, target, target_style), ws = label_width(window, suffix, target_style);
    float total = wn + wt + ws + size;
    paint_plate(s, window, { top, std::min(total + 32, widest), h });
    float x = s.centre.x - total / 2;
    float wb = paint_label(window, app, name, name_style, x, top + 6, 0);
    // Types 90 characters a second and starts with one already visible: at 0.5 s, 46 are shown.
    float typed = std::floor(std::max(s.frame.event_age, 0.0f) * 90) + 1;
    // Converting a float too large for size_t is undefined, so very old events take the full
    // length directly.
    std::string shown = first_chars(target, typed >= 1e9f ? target.size() : static_cast<size_t>(typed));
    float tx = x + size + wb;
    paint_label(window, app, shown, target_style, tx, top + 6, 0);
    paint_label(window, app, suffix, suffix_style, tx + wt, top + 6, 0);
}

}
