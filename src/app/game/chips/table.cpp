// The chips table painters: labels and icons, one card of the hand, the wheel
// with its labels, and the table with deck, readouts and effects.

#include "app/game/chips/table.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "app/game/circle.h"
#include "app/kit/fonts.h"
#include "app/game/chips/palette.h"
#include "app/game/text.h"
#include "app/shell/settings.h"
#include "base/clock.h"
#include "gui/raster.h"
#include "texts/i18n.h"
#include "texts/messages.h"

namespace game::chips {

namespace {


constexpr i18n::Message THIS_HAND { "THIS HAND", "本手", "この手" };
constexpr i18n::Message SCORE { "SCORE", "得分", "スコア" };
constexpr i18n::Message CHIPS { "CHIPS", "筹码", "チップ" };
constexpr i18n::Message MULT { "MULT", "倍率", "倍率" };
constexpr i18n::Message DRAW { "DRAW", "抽牌", "ドロー" };

// The number sits inside the phrase in two of the languages, so each language has its own format
// string instead of a translated word joined to a number. An index other than 1 or 2 falls back to
// English.
std::string hand_number(std::uint32_t n)
{
    switch (i18n::language_index()) {
    case 1:
        return fmt::format("第 {} 手", n);
    case 2:
        return fmt::format("第{}手", n);
    default:
        return fmt::format("HAND {}", n);
    }
}

std::string seconds_label(std::uint64_t s)
{
    switch (i18n::language_index()) {
    case 1:
        return fmt::format("{} 秒", s);
    case 2:
        return fmt::format("{}秒", s);
    default:
        return fmt::format("{}s", s);
    }
}

// Languages 1 and 2 share the same character and differ only in the space before it, which is why
// they need separate formats.
std::string mult_label(std::uint32_t m)
{
    switch (i18n::language_index()) {
    case 1:
        return fmt::format("+{} 倍", m);
    case 2:
        return fmt::format("+{}倍", m);
    default:
        return fmt::format("+{} mult", m);
    }
}

float font_size() { return theme::ui_font_size(); }

gui::Font ui_bold()
{
    auto font = theme::ui_font();
    font.weight = theme::emphasised_weight();
    return font;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "本手" gives 2 from its 6
// bytes. Width estimates for pills and the banner rest on this, where a byte count would make them
// too wide.
size_t char_count(std::string_view text)
{
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// Inset entries are dropped because the callers paint these shadows first and then cover the same
// box with a card or a panel.
std::vector<gui::BoxShadow> outer_shadows(unsigned level)
{
    auto list = theme::shadow(level);
    std::erase_if(list, [](gui::BoxShadow const& s) { return s.inset; });
    return list;
}

gui::Quad filled(gui::Bounds bounds, gui::Hsla fill, float radius = 0, float border = 0, gui::Hsla border_color = {})
{
    gui::Quad q;
    q.bounds = bounds;
    q.background = gui::Background(fill);
    q.corner_radii = gui::Corners<float>::all(radius);
    q.border_widths = gui::Edges<float>::all(border);
    q.border_color = border_color;
    return q;
}

// NaN needs its own exit, since clamp would pass it through and converting it to an integer is
// undefined. The bound of 9.2e18 lies just under the int64 maximum of about 9.223e18, so
// infinities and huge values still convert within range.
std::int64_t rounded_count(double v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<std::int64_t>(std::clamp(std::round(v), -9.2e18, 9.2e18));
}

}

// Returns the laid out width so that callers can place the next item beside the text, as paint_hud
// does with the score and its caption. The align value is the fraction of that width lying left of
// x: 0 starts at x, 0.5 centres on it and 1 ends there.
float paint_text(gui::Window& window, gui::App&, std::string_view text, gui::Font font, gui::Hsla color, float x, float y, float align, float size)
{
    // Fully transparent text skips layout altogether, so it reports a width of 0 and not the width
    // it would have had.
    if (text.empty() || color.a <= 0)
        return 0;
    std::string clean = sanitize_label(text);
    gui::TextRun run;
    // The run must span the sanitised string, whose byte length can differ from that of the
    // incoming text.
    run.len = clean.size();
    run.font = std::move(font);
    run.color = color;
    auto line = window.text_system().layout_line(clean, size, { &run, 1 });
    if (!line)
        return 0;
    window.paint_line(*line, { x - align * line->width, y }, 1.2f * size, { &run, 1 });
    return line->width;
}

// Breaks at fixed character counts and takes no notice of words. With width 10 and 4 lines, 25
// characters give rows of 10, 10 and 5. Empty text gives an empty list, and a width below 4 or a
// line count of 0 is raised to 4 and 1, which keeps the stepping loop moving and m - 1 from
// wrapping.
std::vector<std::string> wrap_label(std::string_view text, size_t width, size_t lines)
{
    size_t n = std::max<size_t>(width, 4);
    size_t m = std::max<size_t>(lines, 1);
    // Byte offsets of every character start, so the cuts never split one.
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    // Takes character indexes, not bytes; an index at or past the last character maps to the end
    // of the text, so the final piece needs no special case.
    auto cut = [&](size_t from, size_t to) {
        size_t a = from < starts.size() ? starts[from] : text.size();
        size_t b = to < starts.size() ? starts[to] : text.size();
        return std::string(text.substr(a, b - a));
    };
    std::vector<std::string> out;
    size_t count = starts.size();
    // With width 10 and 4 lines, 45 characters exceed the 40 that fit: three full rows are cut,
    // and the remaining 15 characters go to ellipsize_front with a limit of 10.
    if (count > n * m) {
        for (size_t i = 0; i + 1 < m; ++i)
            out.push_back(cut(i * n, (i + 1) * n));
        out.push_back(ellipsize_front(cut((m - 1) * n, count), n));
        return out;
    }
    for (size_t i = 0; i < count; i += n)
        out.push_back(cut(i, std::min(i + n, count)));
    return out;
}

// "mcp__files__Read" becomes "Read". The prefix itself contains "__", so rfind finds a match
// whenever this branch is entered, and a bare "mcp__" yields an empty name. The result is a view
// into the argument, so the caller's string must outlive it.
std::string_view display_name(std::string_view tool)
{
    if (tool.size() >= 5 && tool.starts_with("mcp__")) {
        auto at = tool.rfind("__");
        return tool.substr(at + 2);
    }
    return tool;
}

Icon tool_icon(std::string_view name, std::uint8_t group)
{
    struct Row {
        std::string_view name;
        Icon icon;
    };
    static constexpr Row ROWS[] = { { "LS", Icon::Folder }, { "LSP", Icon::Code }, { "Read", Icon::FileText }, { "Edit", Icon::Pencil },
        { "Bash", Icon::Terminal }, { "Grep", Icon::Search }, { "Glob", Icon::Folder }, { "Task", Icon::Bot }, { "Write", Icon::Pencil },
        { "Agent", Icon::Bot }, { "Delete", Icon::Trash }, { "KillBash", Icon::Terminal }, { "WebFetch", Icon::Globe }, { "MultiEdit", Icon::Pencil },
        { "KillShell", Icon::Terminal }, { "WebSearch", Icon::Globe }, { "TodoWrite", Icon::Checklist }, { "BashOutput", Icon::Terminal },
        { "ToolSearch", Icon::Search }, { "NotebookRead", Icon::FileText }, { "NotebookEdit", Icon::Pencil }, { "ExitPlanMode", Icon::Checklist } };
    // The table is searched with the shortened name, so a prefixed tool whose last part is "Read"
    // gets the file icon; the bolt is used for prefixed tools that match no row.
    auto matching = display_name(name);
    for (auto const& row : ROWS) {
        if (row.name == matching)
            return row.icon;
    }
    if (name.starts_with("mcp__"))
        return Icon::Bolt;
    static constexpr Icon CYCLE[] = { Icon::Sparkle, Icon::Terminal, Icon::CheckCircle, Icon::Code, Icon::Search, Icon::Bot, Icon::Globe, Icon::Terminal };
    // The remaining tools take an icon from their group: group 0 gives index 1, Terminal, and
    // group 7 wraps round to index 0, Sparkle.
    return CYCLE[std::uint8_t(group + 1) % 8];
}

std::string_view icon_asset(Icon icon)
{
    // There is no default label, so a compiler that checks enum switches can point out a new icon
    // without a path. Bolt leaves the switch and shares the final return with values outside the
    // enum.
    switch (icon) {
    case Icon::Logo:
        return "icons/brand-tarvel.svg";
    case Icon::Terminal:
        return "icons/terminal.svg";
    case Icon::Bot:
        return "icons/bot.svg";
    case Icon::FileText:
        return "icons/file-text.svg";
    case Icon::CheckCircle:
        return "icons/check-circle.svg";
    case Icon::Search:
        return "icons/search.svg";
    case Icon::Code:
        return "icons/code.svg";
    case Icon::Trash:
        return "icons/trash.svg";
    case Icon::Pencil:
        return "icons/pencil.svg";
    case Icon::Globe:
        return "icons/globe.svg";
    case Icon::Checklist:
        return "icons/checklist.svg";
    case Icon::Folder:
        return "icons/folder.svg";
    case Icon::Sparkle:
        return "icons/sparkle.svg";
    case Icon::Bolt:
        break;
    }
    return "icons/bolt.svg";
}

// Draws the icon in a w by h box centred on the given point, with the linear part applied about
// that centre. A missing asset source, a failed load or a failed raster leaves the spot empty and
// the rest of the frame goes on.
void paint_icon(gui::Window& window, gui::App& app, Icon icon, gui::Hsla color, gui::Point center, float w, float h, gui::Transform const& linear)
{
    if (color.a <= 0)
        return;
    auto* source = app.asset_source();
    if (!source)
        return;
    std::string path(icon_asset(icon));
    auto bytes = source->load(path);
    if (!bytes)
        return;
    float bw = std::max(std::round(w), 2.0f), bh = std::max(std::round(h), 2.0f);
    // Rasterised at the size it shows, so a scaled icon stays sharp; the turn and skew are the sprite's.
    float grow = std::clamp(std::max(std::hypot(linear.a, linear.c), std::hypot(linear.b, linear.d)), 0.05f, 4.0f);
    // Logical size times stretch times window scale gives device pixels: an 18 wide box at stretch
    // 1 on a scale factor of 2 is rasterised 36 pixels wide. The stretch is held between 0.05 and
    // 4, which bounds the raster size, and the maximum with 1 rules out an empty one.
    int pw = std::max(1, int(std::lround(bw * grow * window.scale_factor())));
    int ph = std::max(1, int(std::lround(bh * grow * window.scale_factor())));
    auto raster = gui::raster_cache().svg(path, std::span(reinterpret_cast<std::uint8_t const*>(bytes->data()), bytes->size()), pw, ph, true);
    if (raster.is_error())
        return;
    // The translation is zeroed so that an offset in the incoming transform cannot move the icon;
    // its place comes from the centre alone.
    gui::Transform about { linear.a, linear.b, linear.c, linear.d, 0, 0 };
    window.paint_svg({ { center.x - bw / 2, center.y - bh / 2 }, { bw, bh } }, std::move(raster).value(), color, about.about(center));
}

// The drawing is turned by turn_before, then stretched, then turned by turn_after. Cards use this
// order to squeeze the icon along the card's own width before the card's tilt is applied.
void paint_tool_icon(gui::Window& window, gui::App& app, Icon icon, gui::Hsla color, float cx, float cy, float w, float h, float turn_after, float sx,
    float sy, float turn_before)
{
    // Written as a negated test so that NaN scales return too, along with zero and negative ones.
    // A card turned edge-on has a squash of 0 and so paints no icon.
    if (!(sx > 0 && sy > 0))
        return;
    auto linear = gui::Transform::rotate(turn_after).then_after(gui::Transform::scale(sx, sy)).then_after(gui::Transform::rotate(turn_before));
    paint_icon(window, app, icon, color, { cx, cy }, w, h, linear);
}

void paint_logo_mark(Layout const& layout, CardPose const& pose, gui::Window& window, gui::App& app)
{
    // The mark is sized from the shorter half side less 11. For a 110 by 156 card m is about 18.3,
    // the box becomes 24 by 17 whole pixels, and the factor m / W below brings the drawn width
    // back to 18.3, so rounding the box does not change the visible width.
    float m = std::min(layout.card_w / 2 - 11, layout.card_h / 2 - 11) * 0.86f * 0.42f * 1.15f;
    float W = std::max(std::round(1.3f * m), 2.0f);
    float H = std::max(std::round(1.3f * m * 521.72f / 740), 2.0f);
    paint_tool_icon(window, app, Icon::Logo, palette::hsla(0xA9A49C, 0x766F65, 0.9f), pose.x, pose.y, W, H, pose.angle, pose.squash * pose.scale * m / W,
        pose.scale * m / W, 0);
}

// Sorts the tool's events of the last six minutes into 24 bins of 15 seconds with the newest at
// the end: an event 20 seconds old has 20000 / 15000 = 1 and lands in bin 22. It scans the whole
// event list on each call, once per summary card painted.
std::array<std::uint32_t, 24> activity_bins(world::mind::Minds const& activity, std::string_view tool, std::uint64_t now_ms)
{
    std::array<std::uint32_t, 24> bins {};
    for (auto const& e : activity.events) {
        if (e.tool != tool)
            continue;
        // An event stamped later than now counts as age 0; the plain unsigned difference would
        // wrap to a huge age and drop it.
        std::uint64_t g = now_ms > e.at ? now_ms - e.at : 0;
        // 360000 is 24 times 15000, so the quotient is at most 23 and the index cannot fall below
        // zero.
        if (g < 360000)
            bins[23 - g / 15000] += 1;
    }
    return bins;
}

// Derives the short mark for a card: "LSP" stays whole, "WebFetch" gives "WF", "ExitPlanMode"
// gives "EP", and "Bash", with a single capital, gives "Ba".
std::string card_mark(std::string_view tool)
{
    auto name = display_name(tool);
    std::string caps;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z')
            caps.push_back(c);
    }
    // An empty name also passes this test, with zero capitals out of zero characters, and yields
    // an empty mark.
    if (name.size() < 4 && caps.size() == name.size())
        return std::string(name);
    if (caps.size() >= 2)
        return caps.substr(0, 2);
    std::string mark;
    // The cast to unsigned char matters because toupper and tolower are undefined for negative
    // values, which bytes of non-ASCII names can be where char is signed.
    if (!name.empty())
        mark.push_back(char(std::toupper(static_cast<unsigned char>(name[0]))));
    if (name.size() > 1)
        mark.push_back(char(std::tolower(static_cast<unsigned char>(name[1]))));
    return mark;
}

namespace table {

// Layers the card from back to front: shadow, body mesh, focus frame, then the contents. The
// contents have two forms, one for a play on a plain face and a summary of the tool's history
// otherwise. Meshes take the full pose as a transform, while texts and quads have only their
// anchor point turned and moved by place.
void paint_card(Layout const& layout, CardPose const& pose, world::mind::ToolStat const* tool, world::mind::Minds const& activity, LastPlay const* play, MeshCache& cache,
    gui::Window& window, gui::App& app)
{
    float w = layout.card_w, h = layout.card_h;
    float S = pose.scale, q = pose.squash;
    // The unit for contents is 1 at a card height of 156 and stops shrinking at 0.8, reached at a
    // height of 124.8, so small cards keep readable text.
    float u = std::max(h / 156, 0.8f);
    float fs = font_size();
    // Contents fade with the flip, because text is not squeezed along with the card: a squash of
    // 0.45 or less hides them, 0.675 shows them at half strength and 0.9 or more in full.
    float a = std::clamp((q - 0.45f) / 0.45f, 0.0f, 1.0f);

    // Only the shadow's box is shifted by the lift, up to 10 down at a lift of 1; the card stays
    // at its pose, which makes it look raised.
    gui::Bounds box { { pose.x - w * S * q / 2, pose.y - h * S / 2 + 10 * pose.lift }, { w * S * q, h * S } };
    window.paint_shadows(box, gui::Corners<float>::all(9 * S), outer_shadows(pose.lift > 0.3f ? 3 : 1));

    // Points are scaled and squeezed first, then turned, then moved, so the meshes are modelled
    // around the card's centre at the origin. place below must keep the same order or contents
    // drift off a tilted card.
    auto transform = gui::Transform::translate({ pose.x, pose.y }).then_after(gui::Transform::rotate(pose.angle)).then_after(gui::Transform { S * q, 0, 0, S, 0, 0 });
    // The key holds the card's size but no part of the pose, so moving, tilting or flipping a card
    // reuses the mesh and changes only the transform.
    SlotKey key { round_key(w), round_key(h), 0 };
    std::shared_ptr<gui::MeshData const> body;
    if (pose.side == CardSide::Emblem)
        body = cached(cache.emblem_face, 0, key, [&] { return card_face(true, w, h); });
    else if (pose.side == CardSide::Plain)
        body = cached(cache.plain_face, 0, key, [&] { return card_face(false, w, h); });
    else
        body = card_back(cache, layout);
    if (body)
        window.paint_mesh(body, transform, 1);

    if (pose.focused) {
        // The frame is three gold bands built from outlines at offsets -3, 0, 1.4, 5.5 and 6.25.
        // It is drawn with the body's transform, so it tilts, scales and squeezes with the card.
        auto frame = cached(cache.focus_frame, 0, key, [&] {
            mesh::MeshBuilder b;
            auto A = [&](float d) { return rounded_outline(w, h, 9, d); };
            outline_band(b, A(-3), A(0), palette::gold(0.35f));
            outline_band(b, A(0), A(1.4f), palette::gold(1));
            outline_band(b, A(5.5f), A(6.25f), palette::gold(0.7f));
            return std::move(b).finish();
        });
        if (frame)
            window.paint_mesh(frame, transform, 1);
    }

    if (pose.side == CardSide::Back) {
        paint_logo_mark(layout, pose, window, app);
        return;
    }
    // paint_hud passes null when a pose refers to a tool index beyond the list; such a card keeps
    // its face and has no contents.
    if (!tool)
        return;

    float c = std::cos(pose.angle), s = std::sin(pose.angle);
    // Maps an offset from the card's centre to window coordinates. With no tilt, a scale of 1 and
    // a squash of 0.5, an offset of 40 to the right lands 20 from the centre.
    auto place = [&](float ox, float oy) {
        float x = S * q * ox, y = S * oy;
        return gui::Point { pose.x + c * x - s * y, pose.y + s * x + c * y };
    };
    auto text = [&](std::string_view t, gui::Font font, gui::Hsla color, float ox, float oy, float align, float size) {
        auto p = place(ox, oy);
        paint_text(window, app, t, std::move(font), color, p.x, p.y, align, size * S);
    };
    // The box is what gets rasterised and scale is the size seen: dividing by b cancels the box,
    // so a 13 box with scale 10 draws 10 wide. Squash enters the horizontal factor alone.
    auto icon_at = [&](Icon icon, gui::Hsla color, float ox, float oy, float box, float scale) {
        auto p = place(ox, oy);
        float b = std::max(std::round(box), 2.0f);
        paint_tool_icon(window, app, icon, color, p.x, p.y, b, b, pose.angle, S * scale / b * q, S * scale / b, 0);
    };
    std::string mark = card_mark(tool->name);
    Icon icon = tool_icon(tool->name, tool->group);
    unsigned icon_token = pose.focused ? 37 : 4;

    // The origin is the card's centre, so subtracting w / 2 and h / 2 turns distances from the top
    // left corner into offsets; the same pattern places the other contents.
    text(mark, ui_bold(), palette::strong_ink(a), 15 * u - w / 2, 8 * u - h / 2, 0.5f, u * fs * 0.75f);
    icon_at(icon, theme::color_alpha(icon_token, 0.85f), 15 * u - w / 2, 31 * u - h / 2, 13 * u, 10 * u);

    if (play && pose.side == CardSide::Plain) {
        bool many = play->repeats >= 2;
        // A repeated play shows its count, as "×3". A single one shows the last four digits of its
        // event number, padded, so 7 reads "#0007" and 12345 reads "#2345".
        std::string number = many ? fmt::format("×{}", play->repeats) : fmt::format("#{:04}", play->event % 10000);
        text(number, theme::mono_font(many), theme::color_alpha(many ? 37 : 14, a), w / 2 - 10 * u, 9 * u - h / 2, 1, u * fs * 0.75f * 0.85f);
        // Estimates how many characters fit, taking 0.58 of the text size per character: a 110
        // wide card with font size 16 and u of 1 has 54 / 8.12, so 6. The maximum with 0 comes
        // before the cast because converting a negative float to size_t is undefined.
        size_t name_chars = std::max<size_t>(size_t(std::max((w - 56) / (fs * 0.875f * u * 0.58f), 0.0f)), 4);
        text(ellipsize_front(tool->name, name_chars), ui_bold(), palette::strong_ink(a), 28 * u - w / 2, 24 * u - h / 2, 0, u * fs * 0.875f);
        auto r1 = place(11 - w / 2, 46 * u - h / 2);
        window.paint_quad(filled({ r1, { (w - 22) * S * q, 1 } }, palette::hsla(0x35322E, 0xEDE6DC, a)));
        // May come out as 0 on a narrow card; wrap_label raises it to its own minimum of 4.
        size_t width = size_t(std::max((w - 24) / (fs * 0.75f * u * 0.62f), 0.0f));
        auto lines = wrap_label(play->target.value_or(""), width, 4);
        // y moves on with each row, so the label for retargets lands just under the last one, or
        // right below the rule when there is no target.
        float y = 46 * u - h / 2 + 6;
        for (auto const& l : lines) {
            text(l, theme::mono_font(false), palette::strong_ink(a * 0.9f), 12 - w / 2, y, 0, u * fs * 0.75f);
            y += fs * 0.75f * u * 1.35f;
        }
        if (play->retargets != 0)
            text(i18n::params_label(play->retargets), theme::mono_font(false), palette::brass_text(a), 12 - w / 2, y + 2, 0, u * fs * 0.75f * 0.85f);
        text(fmt::format("+{}", play->chips), theme::mono_font(true), palette::strong_ink(a), 12 - w / 2, h / 2 - 28 * u, 0, u * fs * 0.875f);
        if (play->mult != 0)
            text(mult_label(play->mult), theme::mono_font(true), palette::brass_text(a), w / 2 - 12, h / 2 - 28 * u + 2, 1, u * fs * 0.75f);
        return;
    }

    // A clock set before 1970 gives a negative time, which is raised to 0 before the conversion to
    // unsigned.
    auto now_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(base::unix_millis(), 0));
    // Whole seconds since the last use, so 65400 ms reads 65. The cap of 9999 keeps the corner
    // label short, and a last use later than now reads 0.
    std::uint64_t seen = now_ms > tool->last_at ? std::min<std::uint64_t>((now_ms - tool->last_at) / 1000, 9999) : 0;
    text(seconds_label(seen), theme::mono_font(false), palette::muted(a), w / 2 - 10 * u, 9 * u - h / 2, 1, u * fs * 0.75f * 0.85f);
    size_t name_chars = std::max<size_t>(size_t(std::max((w - 20) / (fs * 0.875f * u * 0.58f), 0.0f)), 4);
    text(ellipsize_front(tool->name, name_chars), ui_bold(), palette::strong_ink(a), 0, 0.505f * h - h / 2, 0.5f, u * fs * 0.875f);
    if (!tool->recent.empty()) {
        size_t width = size_t(std::max((w - 30) / (fs * 0.75f * u * 0.85f * 0.62f), 0.0f));
        float y = 0.69f * h - h / 2 + 4 * u;
        // Only the first recent entry is shown, on at most two rows, which keeps it clear of the
        // count at the foot of the card.
        for (auto const& l : wrap_label(tool->recent.front(), width, 2)) {
            text(l, theme::mono_font(false, gui::FontStyle::Italic), palette::stud_text(a), 15 - w / 2, y, 0, u * fs * 0.75f * 0.85f);
            y += 1.2f * u * fs * 0.75f * 0.85f;
        }
    }
    text(fmt::format("×{}", tool->count), theme::mono_font(pose.focused), theme::color_alpha(pose.focused ? 37 : 13, a), 11 * u - w / 2, 0.885f * h - h / 2, 0,
        u * fs * 0.75f * 0.85f);
    text(mark, theme::ui_font(), palette::strong_ink(a), w / 2 - 24 * u, 0.885f * h - h / 2, 1, u * fs * 0.75f * 0.85f);
    auto bins = activity_bins(activity, tool->name, now_ms);
    // At least 1, so a tool with no recent events does not divide by zero below.
    float most = float(std::max<std::uint32_t>(1, *std::max_element(bins.begin(), bins.end())));
    float b = 0.56f * w, base_y = 0.665f * h - h / 2;
    window.paint_quad(filled({ place(-b / 2, base_y), { b * S * q, 1 } }, palette::hsla(0x403D37, 0xDED6C9, a * 0.9f)));
    for (size_t i = 0; i < bins.size(); ++i) {
        float count = float(bins[i]);
        // Bars scale to the busiest bin, which reaches 6% of the card's height. At 156 high with a
        // peak of 4, a count of 4 gives 9.36, while a count of 1 gives 2.34 and is raised to 2.5,
        // so it still differs from the 1.5 stub of an empty bin.
        float k = count > 0 ? std::max(h * (count / most) * 0.06f, 2.5f) : 1.5f;
        // Strength follows the same share: 1 of 4 gives 0.5875 of the card's alpha, the peak gives
        // all of it and an empty bin a quarter.
        float alpha = count > 0 ? a * (0.55f * count / most + 0.45f) : a * 0.25f;
        // The quad starts at base_y - k because y runs downward and the bars must stand on the
        // line. Each slot is b / 24 wide, and the bar gives up 1.5 of it as a gap unless that
        // would leave less than 1.
        window.paint_quad(filled({ place(-b / 2 + float(i) * b / 24 + 0.5f, base_y - k), { std::max(b / 24 - 1.5f, 1.0f) * S * q, k * S } },
            theme::color_alpha(pose.focused ? 35 : 33, alpha)));
    }
    float emblem_box = 1.3f * 0.1995f * w;
    icon_at(icon, theme::color_alpha(icon_token, pose.focused ? 1.0f : 0.82f), 0, 0.32f * h - h / 2, emblem_box, 0.1995f * w);
    icon_at(icon, theme::color_alpha(icon_token, 0.85f), w / 2 - 15 * u, 0.885f * h - h / 2 + 6 * u, 13 * u, 10 * u);
}

}

// Draws the turning body, the highlight, the fixed pointer, and then a label for the pockets in
// view. Angle 0 points right, toward the pointer, and positive angles go down the screen. There
// can be more pockets than slots, in which case the tools repeat around the rim.
void paint_wheel(Layout const& l, world::mind::Minds const& activity, View const& view, MeshCache& cache, gui::Window& window, gui::App& app)
{
    float r0 = l.ring_inner, r1 = l.ring_outer, r2 = l.rim;
    std::uint64_t tools = activity.tools.size();
    auto g = wheel_geometry(tools);
    std::uint64_t n = g.slots, P = g.pockets();
    float step = TAU / float(P), h = step / 2;
    float A = view.wheel_angle;
    float W = (l.bottom - l.top) / 2;

    // The glow behind the pointer grows with heat, from an alpha of 0.05 at 0 to 0.35 at 1.
    gui::BoxShadow glow { palette::gold_hsla(0.05f + 0.3f * view.heat), {}, 60, 0, false };
    window.paint_shadows({ { l.pointer_x + 2, l.pointer_y - 18 }, { 36, 36 } }, gui::Corners<float>::all(18), { glow });

    auto T = gui::Transform::translate({ l.wheel_x, l.wheel_y });
    SlotKey key { round_key(r0), round_key(r1), round_key(r2) };
    // The body is built unturned and rotated while painting, so a spinning wheel reuses the mesh
    // from frame to frame.
    if (auto body = table::cached(cache.wheel_body, n, key, [&] { return table::wheel_body(r0, r1, r2, tools); }))
        window.paint_mesh(body, T.then_after(gui::Transform::rotate(A)), 1);
    auto highlight = table::cached(cache.highlight, n, key, [&] { return table::wheel_highlight(r0, r1, r2, tools); });
    if (highlight && view.focus) {
        float period = g.period;
        // Folds the focused slot's angle to within half a period of zero, which picks the repeat
        // nearest the pointer. With a period of 2, an angle of 1.5 becomes -0.5.
        float phi = positive_mod(float(*view.focus) * period / float(n) + A + period / 2, period) - period / 2;
        window.paint_mesh(highlight, T.then_after(gui::Transform::rotate(phi)), 1);
    }
    // Painted after the body and without rotation, so it stays in place on top of the turning
    // wheel.
    if (auto pointer = table::cached(cache.pointer, 0, key, [&] { return table::wheel_pointer(r0, r1, r2, W); }))
        window.paint_mesh(pointer, T, 1);

    float fs = 0.75f * font_size();
    float rm = (r0 + r1) / 2;
    // A ring 100 wide at text size 12 leaves 72 / 7.44, so 9 characters. The minimum of 3 is taken
    // before the cast, which also covers a ring narrower than its 28 of margin.
    auto max_chars = static_cast<size_t>(std::max(3.0f, std::floor((r1 - r0 - 28) / (0.62f * fs))));
    // The angle at which the middle of the ring leaves the table's height, plus half a pocket so
    // that partly visible ones keep their label. With W 300 and rm 600 the arcsine is 0.52. The
    // clamp keeps its argument valid when the table is taller than the ring's reach, and then
    // gives a quarter turn.
    float limit = h + std::asin(std::clamp(W / rm, -1.0f, 1.0f));
    float s = std::min(step * rm * 0.5f, 18.0f);
    for (std::uint64_t j = 0; j < P; ++j) {
        // Wrapped to run from -PI up to PI, so the absolute value is the distance from the
        // pointer's direction in either sense of rotation.
        float theta = positive_mod(float(j) * step + A + PI, TAU) - PI;
        if (std::abs(theta) > limit)
            continue;
        std::uint64_t t = j % n;
        gui::Point p { l.wheel_x + rm * std::cos(theta), l.wheel_y + rm * std::sin(theta) };
        float ratio = std::abs(theta) / limit;
        // The fade is quadratic: full strength at the pointer, 0.8125 halfway to the limit and
        // 0.25 at the limit.
        float fade = 1 - 0.75f * ratio * ratio;
        // Slots beyond the tool count are empty and get a small dot. This test has to come before
        // the list is indexed with t.
        if (t >= tools) {
            window.paint_quad(filled({ { p.x - 1.5f, p.y - 1.5f }, { 3, 3 } }, palette::hsla(0x7C776F, 0x8E867B, fade)));
            continue;
        }
        auto const& tool = activity.tools[t];
        if (view.deal && view.deal->tool == t) {
            // The glow on a dealt tool starts at an alpha of 0.6, is at 0.3 after 1.2 and reaches
            // zero at an age of 2.4.
            gui::BoxShadow deal_glow { palette::gold_hsla((1 - view.deal->age / 2.4f) * 0.6f), {}, 30, 0, false };
            window.paint_shadows({ { p.x - 18, p.y - 18 }, { 36, 36 } }, gui::Corners<float>::all(18), { deal_glow });
        }
        bool focused = view.focus && *view.focus == t;
        gui::Hsla icon_color = focused ? palette::brass_text(1) : palette::stud_text(fade);
        // The icon turns with its pocket while the name below it stays horizontal, because
        // paint_text has no rotation.
        paint_tool_icon(window, app, tool_icon(tool.name, tool.group), icon_color, p.x, p.y - 0.55f * s, s, s, theta, 1, 1, 0);
        paint_text(window, app, ellipsize_front(tool.name, max_chars), theme::mono_font(focused), focused ? palette::strong_ink(1) : palette::stud_text(fade), p.x,
            p.y + 0.25f * s, 0.5f, fs);
    }
}

namespace {

constexpr i18n::Message EDITED { "EDITED", "改动", "変更" };

// The files edited lately as pills right of the HUD column, newest first.
void paint_edited(PaintArgs const& args, gui::Window& window, gui::Point felt)
{
    auto const& l = args.layout;
    auto& app = args.app;
    float u = font_size();
    float left = l.hud_x + l.hud_w + 32, right = l.right - 28;
    // With less than 120 of width left the section is omitted, heading included, and no redraw is
    // scheduled.
    if (right - left < 120)
        return;
    float top = l.hud_y + 24;
    paint_text(window, app, i18n::pick(EDITED), theme::mono_font(false), palette::muted(1), left, l.hud_y + 4, 0, 0.6375f * u);

    // Holds pointers into the activity's own list, so that list must not change until the pills
    // are painted.
    std::vector<world::mind::FileNode const*> files;
    for (auto const& f : args.activity.files) {
        if (!f.is_dir && f.writes != 0)
            files.push_back(&f);
    }
    // A stable sort keeps files with equal times in list order, so their pills do not swap places
    // between frames.
    std::stable_sort(files.begin(), files.end(), [](auto const* a, auto const* b) { return a->last_at > b->last_at; });

    auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(base::unix_millis(), 0));
    constexpr std::uint64_t FRESH_MS = 2500;
    std::uint64_t fades_at = 0;
    float bottom_limit = felt.y - 0.65f * l.card_h - 8;
    float x = left;
    bool row_used = false;
    size_t shown = 0;
    for (auto const* f : files) {
        if (shown == 12)
            break;
        auto slash = f->path.find_last_of('/');
        // Shows the part after the last slash, "a.cpp" for "src/a.cpp". A path without a slash, or
        // ending in one, is shown whole, so the label is not left blank.
        std::string_view name = slash == std::string::npos || slash + 1 == f->path.size() ? std::string_view(f->path) : std::string_view(f->path).substr(slash + 1);
        std::string label = ellipsize_front(name, 18);
        // The width is estimated, not measured: 10 characters at a font size of 16 give 74.4, plus
        // 40 for the pencil and the padding.
        float w = float(char_count(label)) * 0.75f * u * 0.62f + 40;
        // A row takes at least one pill, however long.
        if (row_used && x + w > right) {
            top += 28;
            x = left;
            // The height is checked only when a new row starts, so the first row is painted even
            // if the limit is already passed.
            if (top + 22 > bottom_limit)
                break;
        }
        bool fresh = (now > f->last_at ? now - f->last_at : 0) < FRESH_MS;
        if (fresh) {
            fades_at = std::max(fades_at, f->last_at + FRESH_MS);
            window.paint_shadows({ { x + w / 2 - 11, top }, { 22, 22 } }, gui::Corners<float>::all(11),
                { gui::BoxShadow { theme::rgb_to_hsla(0xF8BA3F, 0.45f), {}, 16, 0, false } });
        }
        window.paint_quad(filled({ { x, top }, { w, 22 } }, palette::hsla(0x1E1D1A, 0xFFFDFB, 1), 11, 1, theme::color(fresh ? 35 : 20)));
        paint_tool_icon(window, app, Icon::Pencil, theme::color(fresh ? 37 : 13), x + 12, top + 11, 11, 11, 0, 1, 1, 0);
        paint_text(window, app, label, theme::mono_font(false), palette::strong_ink(1), x + 22, top + 4, 0, 0.75f * u);
        x += w + 6;
        row_used = true;
        ++shown;
    }
    // The view idles between events: one redraw takes the glow off when the last fresh pill turns plain.
    if (fades_at > now && fades_at != args.cache.pill_redraw_at) {
        // The stored time acts as a guard: further paints before the glow ends compute the same
        // deadline and do not schedule another redraw, while a newer edit moves the deadline and
        // replaces the pending one.
        args.cache.pill_redraw_at = fades_at;
        // The extra 16 ms puts the redraw past the deadline, when the age is no longer under
        // FRESH_MS; a redraw slightly early would still paint the pill as fresh.
        args.cache.pill_redraw = app.after(std::chrono::milliseconds(fades_at - now + 16), [](gui::App& app) { app.refresh_windows(); });
    }
}

}

// The order of painting is the stacking order: background, felt, wheel, readouts, deck, edited
// files, cards, particles and finally the banner. Moving a block changes what covers what.
void paint_hud(PaintArgs const& args, gui::Window& window)
{
    auto const& l = args.layout;
    auto const& view = args.view;
    auto& app = args.app;
    float u = font_size();
    float caption = 0.6375f * u, meter_caption = 0.6f * u;
    gui::Hsla caption_grey = palette::hsla(0x7C776F, 0x8E867B, 1);
    gui::Hsla meter_grey = palette::hsla(0xA9A49C, 0x766F65, 1);
    gui::Hsla strong = palette::strong_ink(1);
    gui::Hsla rail = palette::hsla(0x403D37, 0xDED6C9, 1);
    gui::Hsla amber = theme::rgb_to_hsla(0xF8BA3F, 1);

    window.paint_quad(filled(args.bounds, palette::hsla(0x0F0E0C, 0xFCFAF6, 1)));

    // The felt: a soft glow right of the wheel and a rail under the hand.
    gui::Point felt { (l.pointer_x + l.right) / 2, (l.top + l.bottom) / 2 };
    // The felt mesh is built in window coordinates and painted with the identity transform, so the
    // table's edges belong in its key; the card meshes, built around their own centre, need only a
    // size.
    SlotKey felt_key { round_key(l.left), round_key(l.top), round_key(l.right), round_key(l.bottom), round_key(l.rim), round_key(l.card_w) };
    auto felt_mesh = table::cached(args.cache.felt, 0, felt_key, [&] {
        mesh::MeshBuilder b;
        float r = 0.62f * std::max(l.right - (l.wheel_x + l.rim), l.bottom - l.top);
        auto glow = palette::pick(0x262420, 0xF9F6F1, theme::is_dark() ? 0.5f : 0.6f);
        mesh::arc_band(b, glow, mesh::Color {}, felt.x, felt.y, 0, r, 0, TAU);
        float x0 = l.row_start - l.card_w / 2 - 10, x1 = l.deck_x - l.card_w / 2 - 12;
        auto rail_y = [&](float x) {
            // Position along the row from 0 to 1. The maximum with 1 avoids dividing by zero when
            // the row starts and ends at the same x, and the clamp keeps the rail level beyond the
            // ends.
            float t = std::clamp((x - l.row_start) / std::max(l.row_end - l.row_start, 1.0f), 0.0f, 1.0f);
            // A parabola that follows the arc of the hand: the middle sits lift_y / 2 above the
            // row's line and the ends the same amount below it, all moved down by half a card plus
            // 10.
            return l.row_y - (1 - (2 * t - 1) * (2 * t - 1)) * l.lift_y + l.lift_y / 2 + l.card_h / 2 + 10;
        };
        for (int i = 0; i < 64; ++i) {
            float xa = x0 + (x1 - x0) * float(i) / 64, xb = x0 + (x1 - x0) * float(i + 1) / 64;
            // Taken at the middle of each segment; 4t(1 - t) is close to 0 at the ends and to 1 in
            // the centre, so the rail fades out on both sides.
            float t = (float(i) + 0.5f) / 64;
            auto c = palette::rule(std::min(4 * t * (1 - t), 1.0f) * 0.9f);
            table::segment(b, { xa, rail_y(xa) }, { xb, rail_y(xb) }, 0.75f, c);
        }
        return std::move(b).finish();
    });
    if (felt_mesh)
        window.paint_mesh(felt_mesh, gui::Transform::identity(), 1);

    paint_wheel(l, args.activity, view, args.cache, window, app);

    // Readouts.
    float X = l.hud_x, Y = l.hud_y, HW = l.hud_w;
    float cw = paint_text(window, app, i18n::pick(THIS_HAND), theme::mono_font(false), caption_grey, X, Y + 4, 0, caption);
    for (std::uint32_t i = 0; i < 8; ++i) {
        float cx = X + cw + 14 + 12 * float(i), cy = Y + 4 + 0.375f * u;
        // The first view.calls squares are larger and amber; with eight or more calls the whole
        // row is lit.
        float side = i < view.calls ? 6.8f : 5.2f;
        window.paint_quad(filled({ { cx - side / 2, cy - side / 2 }, { side, side } }, i < view.calls ? amber : rail, 1));
    }
    // A negative score is raised to 0 first, as the cast to unsigned would turn it into a huge
    // number.
    auto score = static_cast<std::uint64_t>(std::max<std::int64_t>(rounded_count(view.shown_score), 0));
    float sw = paint_text(window, app, fmt::format("{}", score), theme::mono_font(true), strong, X + HW, Y - 2, 1, 1.25f * u);
    // Ends 8 left of the score, using the width just returned, so the caption moves aside as the
    // number grows.
    paint_text(window, app, i18n::pick(SCORE), theme::mono_font(false), caption_grey, X + HW - sw - 8, Y + 4, 1, caption);

    // Two equal boxes with a gap of 34 between them; the multiplication sign is centred in that
    // gap, 17 past the first box.
    float bw = (HW - 34) / 2;
    struct Meter {
        // A reference is enough here, since the captions are constants with static lifetime.
        i18n::Message const& caption;
        double value;
        float shake;
        unsigned fill, border, number;
        float x;
    };
    for (auto const& m : { Meter { CHIPS, view.shown_chips, view.chips_bump, 2, 21, 4, X }, Meter { MULT, view.shown_mult, view.mult_bump, 36, 35, 38, X + bw + 34 } }) {
        gui::Bounds box { { m.x, Y + 30 }, { bw, 58 } };
        window.paint_shadows(box, gui::Corners<float>::all(10), outer_shadows(1));
        window.paint_quad(filled(box, theme::color(m.fill), 10, 1, theme::color(m.border)));
        paint_text(window, app, i18n::pick(m.caption), theme::mono_font(false), meter_grey, m.x + 12, Y + 38, 0, meter_caption);
        // The bump enlarges the number for a moment. Its y below subtracts 0.42 of the size, so
        // the number swells around the middle of the box and not downward from its top.
        float size = (1 + m.shake) * 1.45f * u;
        paint_text(window, app, fmt::format("{}", rounded_count(m.value)), theme::mono_font(true), theme::color(m.number), m.x + bw - 12, Y + 30 + 29 - 0.42f * size,
            1, size);
    }
    paint_text(window, app, "×", ui_bold(), meter_grey, X + bw + 17, Y + 59 - 0.6f * u, 0.5f, u);
    // Shows the hand in progress: with view.hands at 0 the label reads "HAND 1".
    paint_text(window, app, hand_number(view.hands + 1), theme::mono_font(false), caption_grey, X, Y + 96, 0, caption);

    // The deck: one card back per waiting event, at most six.
    std::uint64_t pile = view.queued;
    auto k = static_cast<std::uint32_t>(std::min<std::uint64_t>(pile, 6));
    float cardw = l.card_w, cardh = l.card_h;
    if (auto back = table::card_back(args.cache, l)) {
        if (k > 0) {
            for (std::uint32_t j = 0; j < k; ++j) {
                // Painted from the farthest card to the nearest, so the last one lies exactly on
                // the deck's position. With six cards the first is 7.5 to the left and 12.5 up,
                // and it alone casts a shadow.
                float off = float(k - 1 - j);
                gui::Point c { l.deck_x - 1.5f * off, l.row_y - 2.5f * off };
                if (j == 0)
                    window.paint_shadows({ { c.x - cardw / 2, c.y - cardh / 2 }, { cardw, cardh } }, gui::Corners<float>::all(9), outer_shadows(1));
                window.paint_mesh(back, gui::Transform::translate(c), 1);
            }
            // Only the position is set; scale, squash and angle keep the CardPose defaults, so the
            // logo lands on the nearest card of the pile.
            CardPose top;
            top.x = l.deck_x;
            top.y = l.row_y;
            paint_logo_mark(l, top, window, app);
        } else {
            window.paint_quad(filled({ { l.deck_x - cardw / 2, l.row_y - cardh / 2 }, { cardw, cardh } }, palette::hsla(0x262420, 0xF9F6F1, 0.3f), 9, 1,
                palette::hsla(0x35322E, 0xEDE6DC, 1)));
        }
        // The caption and the count rise with the pile, by 12.5 for six cards, so the stack does
        // not run into them. An empty deck is tested separately, because k - 1 would wrap.
        float ty = l.row_y - cardh / 2 - 2.5f * float(k > 0 ? k - 1 : 0);
        paint_text(window, app, i18n::pick(DRAW), theme::mono_font(false), caption_grey, l.deck_x - cardw / 2, ty - 26, 0, caption);
        paint_text(window, app, fmt::format("{}", pile), theme::mono_font(pile > 0), pile > 0 ? palette::brass_text(1) : meter_grey, l.deck_x + cardw / 2, ty - 30,
            1, 0.875f * u);
        // A pip per waiting event beside the pile, fading upward; what does not fit is counted above.
        float pip_x = l.deck_x - cardw / 2 - 14, pip_bottom = l.row_y + cardh / 2 - 6;
        // At most 16 pips, 8 apart, fading from full strength to about 0.34. With 40 waiting, the
        // label above them reads "+24".
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(pile, 16); ++i)
            window.paint_quad(filled({ { pip_x, pip_bottom - 8 * float(i) }, { 5, 5 } }, theme::rgb_to_hsla(0xF8BA3F, 1 - 0.04375f * float(i))));
        if (pile > 16)
            paint_text(window, app, fmt::format("+{}", pile - 16), theme::mono_font(true), palette::brass_text(1), l.deck_x - cardw / 2 - 11.5f,
                l.row_y + cardh / 2 - 146, 0.5f, 0.6f * u);
    }

    paint_edited(args, window, felt);

    for (auto const& pose : view.poses) {
        // The index is checked because a pose may refer to a tool outside the list. Only a focused
        // pose receives the last play, so the others paint the summary.
        world::mind::ToolStat const* tool = pose.tool < args.activity.tools.size() ? &args.activity.tools[pose.tool] : nullptr;
        table::paint_card(l, pose, tool, args.activity, pose.focused ? view.last_play : nullptr, args.cache, window, app);
    }

    bool light = !theme::is_dark();
    for (auto const& effect : args.effects.list()) {
        // Skips effects of other kinds and those without a burst. Positions are used as they
        // stand, with the identity transform, after the cards so that particles fly over them.
        if (effect.kind == EFFECT_KIND && effect.burst)
            ui::paint_particles(window, *effect.burst, gui::Transform::identity(), fx::Effects::elapsed(effect), 1, light);
    }

    // The banner of a hand just cashed in.
    if (view.cash) {
        float t = view.cash->age;
        float in = std::min(t / 0.12f, 1.0f);
        // The banner fades in over the first 0.12, holds, and fades out between 1.4 and 1.8; at
        // 1.6 it is at half strength. Outside that span alpha is 0 and nothing is painted.
        float alpha = in * std::clamp((1.8f - t) / 0.4f, 0.0f, 1.0f);
        if (alpha > 0) {
            std::string banner = fmt::format("{} × {} = {}", view.cash->chips, view.cash->mult, view.cash->gained);
            float size = (1 + view.cash->bump) * 1.6f * u;
            // Characters are counted, not bytes, because "×" takes two bytes. At size 25.6 the 13
            // characters of "120 × 8 = 960" give about 206, plus 48 of padding.
            float bw2 = float(char_count(banner)) * 0.62f * size + 48, bh = 1.2f * size + 26;
            // Starts 12 higher and settles into place as the banner fades in.
            float yc = felt.y - 0.2f * cardh - 12 * (1 - in);
            gui::Bounds box { { felt.x - bw2 / 2, yc - bh / 2 }, { bw2, bh } };
            window.paint_shadows(box, gui::Corners<float>::all(bh / 2), { gui::BoxShadow { theme::rgb_to_hsla(0xF8BA3F, 0.35f * alpha), {}, 32, 0, false } });
            window.paint_quad(filled(box, palette::hsla(0x1E1D1A, 0xFFFDFB, 0.96f * alpha), bh / 2, 1.5f, theme::rgb_to_hsla(0xF8BA3F, alpha)));
            paint_text(window, app, banner, theme::mono_font(true), palette::strong_ink(alpha), felt.x, yc - 0.6f * size, 0.5f, size);
        }
    }
}

}
