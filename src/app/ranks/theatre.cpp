/*
 * Paints the animated ranks scene and builds the texts that lie over it. render_ranks_theatre
 * first has refresh_theatre_cache renew the layout and the backdrop where their inputs changed,
 * then collects the moving parts into meshes and paints them from back to front. render_theatre
 * builds no layout: it reads the one the last paint left in the shared cache, so it has nothing to
 * place before the first paint. People are held in device pixels and the set in scene cells; both
 * are divided by the scale factor on their way to the gui.
 */
#include "app/ranks/theatre.h"

#include "app/ranks/look.h"
#include "app/ranks/rects.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "app/hub/labels.h"
#include "app/hub/widgets.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "gui/div.h"
#include "gui/text_element.h"
#include "gui/window.h"
#include "texts/i18n.h"

namespace ranks {

namespace {

// Truncation is toward zero, so a negative value keeps its sign: 1.25 gives 0.25 and -1.25 gives
// -0.25.
float frac(float v) { return v - std::trunc(v); }

constexpr std::uint32_t WINNER_LIGHT = 0xFFD27A;

// Holds references only, so the mesh and the layout must outlive it. The mesh may be emptied
// between parts, as long as it stays the same object.
struct Painter {
    RectMesh& out;
    SceneLayout const& layout;

    // A rectangle in scene cells.
    void cells(float x, float y, float w, float h, std::uint32_t rgb, float alpha) const
    {
        // Logical pixels per scene cell: a cell of 3 device pixels at scale factor 1.5 is 2
        // logical pixels.
        float s = static_cast<float>(layout.cell) / layout.scale_factor;
        out.add({ { layout.origin.x + x * s, layout.origin.y + y * s }, { w * s, h * s } }, gui::rgb(rgb, alpha));
    }
    // A rectangle in device pixels from the canvas origin.
    void device(float x, float y, float w, float h, gui::Hsla colour) const
    {
        float sf = layout.scale_factor;
        out.add({ { layout.origin.x + x / sf, layout.origin.y + y / sf }, { w / sf, h / sf } }, colour);
    }
};

}

float person_hop(ScenePerson const& p, bool lifted, float t)
{
    if (lifted)
        return p.scale;
    float phase = static_cast<float>(p.seed % 1000) / 1000;
    if (p.on_stage)
        return frac(phase + 0.8f * t) >= 0.5f ? p.scale * 0.5f : 0;
    if (p.seed % 10 < 3)
        return frac(phase + 2 * t) < 0.3f ? 2 * p.scale : 0;
    return 0;
}

// The layout comes first because the backdrop is built from it. Only the number of entries and the
// appended flag count here, so a board of the same size with other people in it reuses the layout,
// and a change in the number of people alone leaves the backdrop as it was.
void refresh_theatre_cache(TheatreCache& cache, TheatreBoard const& board, gui::Bounds bounds, float sf, bool dark)
{
    auto const* l = cache.layout.get();
    bool fresh = l && l->key.scale_factor == sf && l->key.appended == board.appended && l->key.bounds == bounds
        && l->key.entries == board.entries.size();
    // A new object replaces the old one instead of changing it: holders of the old pointer keep a
    // valid layout, and the view notices a new layout by comparing pointers.
    if (!fresh)
        cache.layout = std::make_shared<SceneLayout const>(build_scene_layout(bounds, sf, board));
    auto bits = std::bit_cast<std::uint32_t>(sf);
    auto const& b = cache.backdrop;
    if (!b || b->bounds != bounds || b->scale_bits != bits || b->dark != dark) {
        auto const& l = *cache.layout;
        // backdrop_base needs quads that do not overlap, so the backdrop is flattened before it is
        // split.
        auto flat = flatten_backdrop(build_backdrop(l, dark));
        // Drawn as a box, its edges would be smoothed off whole pixels where the mesh's are not.
        bool whole = std::round(l.origin.x * sf) == l.origin.x * sf && std::round(l.origin.y * sf) == l.origin.y * sf;
        // An origin of 10.5 is on a whole pixel at scale factor 2 (21) but not at 1.5 (15.75); in
        // the second case there is no box and the mesh holds all the quads.
        float s = static_cast<float>(l.cell) / sf;
        auto split = whole ? backdrop_base(std::move(flat), { l.origin, { static_cast<float>(l.vw) * s, static_cast<float>(l.vh) * s } })
                           : BackdropBase { std::nullopt, std::move(flat) };
        RectMesh mesh;
        for (auto const& q : split.over)
            mesh.add(q.bounds, q.colour);
        cache.backdrop = TheatreCache::Backdrop { bounds, bits, dark, split.base, std::move(mesh).finish() };
    }
}

// Does nothing without a cache and a board. The order of the calls below is the order of painting,
// so moving a part changes what it covers.
void render_ranks_theatre(TheatreFrame const& frame, gui::Bounds bounds, gui::Window& window)
{
    if (!frame.cache || !frame.board)
        return;
    auto& cache = *frame.cache;
    auto const& board = *frame.board;
    bool dark = theme::is_dark();
    refresh_theatre_cache(cache, board, bounds, window.scale_factor(), dark);
    auto layout = cache.layout;
    auto const& l = *layout;
    auto const& P = theatre_palette(dark);
    float t = frame.t;
    // Time rounded down to a step, so beams and pulses get equal values for several frames and
    // their meshes can be kept. At t = 0.95 the beams use 0.8 (two steps of 0.4) and the pulses
    // 0.8 (four steps of 0.2).
    float slow = std::floor(t / BEAM_STEP) * BEAM_STEP;
    float glow = std::floor(t / GLOW_STEP) * GLOW_STEP;
    // What moves is built afresh each frame, one mesh per part over the backdrop's.
    RectMesh moving;
    Painter paint { moving, l };
    // Takes what was collected and leaves the same mesh object empty for the next part, which
    // keeps the painter's reference valid. The mesh kept from the last frame goes to finish for
    // reuse, and a null result paints nothing.
    auto paint_kept = [&](std::shared_ptr<gui::MeshData const>& kept) {
        if (auto mesh = std::exchange(moving, RectMesh {}).finish(kept))
            window.paint_mesh(std::move(mesh), {}, 1);
    };
    auto paint_part = [&](TheatreCache::Part part) { paint_kept(cache.moving[part]); };

    window.with_content_mask(gui::ContentMask { bounds }, [&] {
        if (auto const& base = cache.backdrop->base)
            window.paint_quad(gui::fill(base->bounds, base->colour));
        if (cache.backdrop->mesh)
            window.paint_mesh(cache.backdrop->mesh, {}, 1);

        float y0 = l.y0, sw = l.sw, cx = l.cx;
        // The third value swings by 0.42 around +0.12 for the two left lamps and around -0.12 for
        // the two right ones, so from -0.30 to 0.54 on the left. The offsets 1.7, 3.4 and 5.1 keep
        // the four from swinging together.
        LightBeam const lamps[4] = {
            { cx - 0.8f * sw, 7, 0.42f * std::sin(0.55f * slow) + 0.12f, y0 - 8, 0.16f, P[24], 0.07f },
            { cx - 0.24f * sw, 7, 0.42f * std::sin(0.55f * slow + 1.7f) + 0.12f, y0 - 8, 0.16f, P[25], 0.07f },
            { cx + 0.24f * sw, 7, 0.42f * std::sin(0.55f * slow + 3.4f) - 0.12f, y0 - 8, 0.16f, P[26], 0.07f },
            { cx + 0.8f * sw, 7, 0.42f * std::sin(0.55f * slow + 5.1f) - 0.12f, y0 - 8, 0.16f, P[24], 0.07f },
        };
        for (auto const& lamp : lamps) {
            paint_light_beam(l, lamp, moving);
            // Added after its beam, so the lamp body covers the beam's start; minus 2 centres its
            // four cells on the lamp.
            paint.cells(std::round(lamp.x - 2), 6, 4, 2, lamp.rgb, 1);
        }
        paint_part(TheatreCache::Lamps);

        auto const& sc = l.screen;
        // A bar takes two cells and a gap of one, with two cells of margin at either side: a
        // screen 64 cells wide has 20 bars. A screen under 7 cells wide has none.
        int bars = static_cast<int>(std::floor((sc.w - 4) / 3));
        for (int k = 0; k < bars; ++k) {
            float fk = static_cast<float>(k);
            float v = 0.5f * std::sin(0.7f * fk + 3.1f * t) + 0.5f;
            float amp = 0.35f * std::cos(0.31f * fk + 1.3f * t) + 0.65f;
            // v runs from 0 to 1 and amp from 0.3 to 1, so a bar reaches at most 0.32 of the
            // screen's height, and one cell at least. Three neighbouring bars share a colour, and
            // the three colours repeat every nine bars.
            float height = std::max(std::round(v * amp * sc.h * 0.32f), 1.0f);
            paint.cells(std::round(3 * fk + sc.x + 2), std::round(sc.y + sc.h - 2 - height), 2, height, P[9 + static_cast<size_t>((k / 3) % 3)], 0.85f);
        }
        paint_part(TheatreCache::Bars);

        if (!board.entries.empty()) {
            float p = 0.16f + 0.05f * std::sin(4 * glow);
            float py = l.podiums[0].y;
            paint_light_beam(l, { cx, 7, 0, py - 7, 0.075f, WINNER_LIGHT, 0.8f * p }, moving);
            // Rows of an oval pool around the podium's top edge: offset from the centre, row,
            // width. An offset is minus half its width, and no row covers another, so the
            // translucent light does not add up.
            float const pool[6][3] = { { -12, -3, 24 }, { -19, -2, 38 }, { -22, -1, 44 }, { -22, 0, 44 }, { -19, 1, 38 }, { -12, 2, 24 } };
            for (auto const& row : pool)
                paint.cells(std::round(cx + row[0]), py + row[1], row[2], 1, WINNER_LIGHT, p);
        }
        paint_part(TheatreCache::WinnerLight);

        auto tint = SpriteMode { SpriteMode::Kind::Tint, 0, P[12] };
        // Meshes are kept by index in the layout. This must come before the loop, which writes to
        // the slot of each person it paints.
        cache.people.resize(l.people.size());
        for (auto i : l.order) {
            if (i >= l.people.size() || i >= board.seeds.size())
                continue;
            auto const& person = l.people[i];
            auto seed = board.seeds[i];
            auto sprite = paint_pixel_avatar(cache.avatars, seed, i == 0);
            bool lifted = frame.hovered == i;
            float hop = person_hop(person, lifted, t);
            // The sprite is 16 cells square and hangs from the feet at its bottom centre. With
            // scale 4 and feet at (100, 200) its corner is at (68, 136), less the hop.
            float sx = person.x - 8 * person.scale, sy = person.y - 16 * person.scale - hop;
            float sf = l.scale_factor;
            float ox = l.origin.x + sx / sf, oy = l.origin.y + sy / sf, cell = person.scale / sf;
            // Hovering wins over sparkling. The sparkle's alpha moves between 0.15 and 0.55,
            // shifted by the index so that neighbours do not pulse as one. The ring goes into the
            // mesh before the body, which then lies over it.
            std::optional<gui::Hsla> ring;
            if (lifted)
                ring = gui::rgb(0xFFFFFF, 0.9f);
            else if (sprite->sparkle)
                ring = gui::rgb(P[24 + seed % 3], 0.35f + 0.2f * std::sin(static_cast<float>(i) + 3 * glow));
            if (ring)
                for (auto const& r : sprite->outline)
                    moving.add({ { ox + r.x * cell, oy + r.y * cell }, { r.w * cell, r.h * cell } }, *ring);
            auto mode = SpriteMode {};
            if (person.shade > 0) {
                mode = tint;
                mode.amount = person.shade;
            }
            paint_pixel_sprite(sprite->body, mode, moving, ox, oy, cell);

            // Audience members whose seed leaves 0, 1 or 2 when divided by 5 hold a light stick.
            // Higher bits of the seed choose the side and the colour, so a person keeps the same
            // stick from frame to frame.
            if (!person.on_stage && seed % 5 <= 2) {
                float side = (seed >> 7) & 1 ? 0.0f : 15.0f;
                auto colour = NEON_COLOURS[(seed >> 11) % 5];
                // Steps through -1, 0 and 1, changing every half second. With a remainder of 48
                // and t = 0.6 the sum is 1.69, which rounds down to 1 and gives 0.
                float sway = static_cast<float>(static_cast<long long>(std::floor(static_cast<float>(person.seed % 97) / 97 + 2 * t)) % 3) - 1;
                // Darker people get dimmer sticks: from shade 0 to 255 the glow falls from 0.22 to
                // 0 and the core from 1 to 0.4.
                float g = 0.22f * (1 - static_cast<float>(person.shade) / 255);
                float k = 1 - 0.6f * static_cast<float>(person.shade) / 255;
                // Rounds the edges, not the sizes, so touching pieces share an edge without gap or
                // overlap. At scale 1.5 from 0, two neighbouring cells cover pixels 0 to 2 and 2
                // to 3.
                auto stick = [&](float x, float y, float w, float h, gui::Hsla c) {
                    float x0 = std::round(x * person.scale + sx), y0 = std::round(y * person.scale + sy);
                    float x1 = std::round((x + w) * person.scale + sx), y1 = std::round((y + h) * person.scale + sy);
                    paint.device(x0, y0, x1 - x0, y1 - y0, c);
                };
                stick(side, 11, 1, 2, gui::hsla(0.7333333f, 0.1162791f, 0.1686275f, 1));
                // Glows go in before the cores they surround. Only the upper half takes the sway,
                // so the stick seems to bend.
                stick(side - 1, 7, 3, 4, gui::rgb(colour, g));
                stick(side + sway - 1, 4, 3, 3, gui::rgb(colour, g));
                stick(side, 8, 1, 3, gui::rgb(colour, k));
                stick(side + sway, 5, 1, 3, gui::rgb(colour, k));
            }
            paint_kept(cache.people[i]);
        }

        // Painted after the people, so these two faint beams fall across them.
        paint_light_beam(l, { 2, 6, 0.3f * std::sin(0.4f * slow) + 0.55f, static_cast<float>(l.vh) - 6, 0.11f, P[25], 0.045f }, moving);
        paint_light_beam(l, { static_cast<float>(l.vw) - 2, 6, 0.3f * std::sin(0.4f * slow + 2.3f) - 0.55f, static_cast<float>(l.vh) - 6, 0.11f, P[26], 0.045f },
            moving);
        paint_part(TheatreCache::SideBeams);

        if (board.me && *board.me < l.people.size()) {
            auto u = *board.me;
            auto const& person = l.people[u];
            auto sprite = paint_pixel_avatar(cache.avatars, u < board.seeds.size() ? board.seeds[u] : 0, u == 0);
            // top_row counts the sprite's rows above the head: with top_row 3, scale 4 and feet at
            // 200 the head is at 148. Hovering is left out here, so it does not move the arrow.
            float head = person.y - static_cast<float>(16 - sprite->top_row) * person.scale - person_hop(person, false, t);
            float ua = std::max(0.5f * person.scale, 1.0f);
            float bob = frac(2 * t) >= 0.5f ? ua : 0;
            float top = std::round(head - 7 * ua - bob);
            // Four rows 7, 5, 3 and 1 units wide form a triangle pointing down, its tip three
            // units above the head, or four when it bobs.
            for (int row = 0; row < 4; ++row) {
                float half = 3.5f - static_cast<float>(row);
                paint.device(std::round(person.x - half * ua), top + static_cast<float>(row) * ua, (2 * half) * ua, ua, frame.accent);
            }
        }
        paint_part(TheatreCache::Arrow);
    });
}

// The match is exact, so an address in capitals or with another scheme is refused. An empty one is
// refused too, which leaves entries without a link unclickable.
bool secure_link(std::string_view url) { return url.size() >= 8 && url.starts_with("https://"); }

// Prefers the figure's right side with a gap of 8 and turns to the left when the card would come
// within 8 of the edge. For x = 400, scale 4 and s = 2 the right side starts at 224 and the card
// ends at 472, so the stage must be wider than 480.
gui::Point hover_card_origin(ScenePerson const& p, float s, gui::Size bounds)
{
    float size = 16 * p.scale;
    float left = (p.x + size / 2) / s + 8;
    if (!(left + HOVER_CARD_WIDTH < bounds.width - 8))
        left = std::max(8.0f, (p.x - size / 2) / s - 8 - HOVER_CARD_WIDTH);
    // The upper limit is raised to at least 8 because clamp needs its limits in order; a stage 160
    // high would otherwise give -6.72.
    float top = std::clamp((p.y - size) / s, 8.0f, std::max(8.0f, bounds.height - HOVER_CARD_HEIGHT - 8));
    return { left, top };
}

namespace {

using i18n::Message;
constexpr Message YOU_CHIP { "YOU", "你", "あなた" };
constexpr Message TOTAL { "Total", "合计", "合計" };
constexpr Message OUTPUT { "Output", "输出", "出力" };
constexpr Message LINK_HINT { "Click to open on X", "点击在 X 上打开", "クリックしてXで開く" };

constexpr std::uint32_t GOLD = 0xf8ba3f;
constexpr std::uint32_t BROWN = 0x64470e;
constexpr float CHIP_RADIUS = 7.079646f;

constexpr auto label = look::text;
int bold() { return theme::emphasised_weight(); }

// Centres a child of unknown width on x with its bottom at y: the box is 182 by 24, and the child
// sits at the middle of its lower edge.
gui::AnyElement floating_label(float x, float y, gui::AnyElement child)
{
    return gui::div().absolute().left(gui::px(x - 91)).top(gui::px(y - 24)).w(182).h(24).flex().flex_row().justify_center().items_end().child(std::move(child));
}

gui::Div chip()
{
    return gui::div().flex().flex_row().flex_none().items_center().gap(4).px(6).h(20).rounded(CHIP_RADIUS).shadow(theme::shadow(1)).text_size(0.75f * look::ui()).font_weight(bold());
}

gui::Div stat_block(std::string caption, std::string value)
{
    return gui::div()
        .flex()
        .flex_col()
        .flex_1()
        .child(label(std::move(caption), 0.75f * look::ui(), look::muted()))
        .child(label(std::move(value), look::ui(), look::primary()).font_weight(bold()));
}

}

// Returns nothing while the layout was made for another number of entries, as chips would then
// land on the wrong places. The hover card is added last so that it lies over the chips.
std::vector<gui::AnyElement> render_theatre(TheatreCache& cache, TheatreBoard const& board, std::string const& title, std::string const& subtitle,
    std::optional<std::size_t> hovered, gui::App& app)
{
    std::vector<gui::AnyElement> out;
    auto layout = cache.layout;
    if (!layout || layout->key.entries != board.entries.size())
        return out;
    auto const& l = *layout;
    std::size_t n = std::min(l.people.size(), board.entries.size());
    float s = l.scale_factor, k = static_cast<float>(l.cell);
    auto top_row = [&](std::size_t i) {
        return static_cast<float>(paint_pixel_avatar(cache.avatars, i < board.seeds.size() ? board.seeds[i] : 0, i == 0)->top_row);
    };

    // The texts use the upper 66 percent of the screen and scale with its height: at 100 logical
    // pixels the title is 26 and the subtitle 11.
    float H = k * l.screen.h / s;
    out.push_back(gui::div()
            .id("ranks-screen")
            .absolute()
            .left(gui::px(k * l.screen.x / s))
            .top(gui::px(k * l.screen.y / s))
            .w(k * l.screen.w / s)
            .h(0.66f * H)
            .flex()
            .flex_col()
            .items_center()
            .justify_center()
            .gap(0.02f * H)
            .child(label(title, 0.26f * H, gui::rgb(0xeaf6ff)).font_weight(bold()))
            .child(label(subtitle, 0.11f * H, gui::rgb(0xeaf6ff, 0.7f))));

    for (std::size_t i = 0; i < n; ++i) {
        auto const& p = l.people[i];
        if (!p.on_stage)
            continue;
        auto const& e = board.entries[i];
        float bottom = (p.y - (16 - top_row(i)) * p.scale - p.scale) / s;
        // Beyond the first three, indexes 5, 6, 9 and 10 go one chip row higher, while 3, 4, 7 and
        // 8 stay low, so names of neighbours are less crowded.
        float lift = i >= 3 && ((i + 1) & 2) ? 24.0f : 0.0f;
        auto c = chip().max_w(150).border(1).border_color(look::hairline());
        std::string name = e.x_handle.empty() ? e.display_name : "@" + e.x_handle;
        auto place = label(hub::ordinal_label(e.rank), 0.75f * look::ui(), i == 0 ? gui::rgb(BROWN, 0.75f) : look::secondary()).flex_none();
        // Only the name may shrink, so a long one is cut short and the rank beside it stays whole.
        auto who = label(std::move(name), 0.75f * look::ui(), i == 0 ? gui::rgb(BROWN) : look::primary()).min_w(0).flex_shrink().truncate();
        c.bg(i == 0 ? gui::rgb(GOLD) : theme::pair(0x1e1d1a, 0xfffdfb, 0.9f)).child(std::move(place)).child(std::move(who));
        c.id({ "ranks-chip", i });
        out.push_back(floating_label(p.x / s, bottom - lift, std::move(c)));
    }

    if (board.me && *board.me < l.people.size() && *board.me < board.entries.size()) {
        auto j = *board.me;
        auto const& p = l.people[j];
        float px = std::round(std::max(p.scale / 2, 1.0f));
        // Eight units leave room for the arrow, which reaches seven above the head plus one of
        // bob; at scale 4 both come to 16 device pixels. On stage, 24 more is the height of a name
        // chip's box.
        float bottom = (p.y - (16 - top_row(j)) * p.scale - 8 * px - p.scale) / s - (p.on_stage ? 24.0f : 0.0f);
        auto c = chip().bg(gui::rgb(GOLD))
                     .child(label(std::string(i18n::pick(YOU_CHIP)), 0.75f * look::ui(), gui::rgb(BROWN)))
                     .child(label(hub::ordinal_label(board.entries[j].rank), 0.75f * look::ui(), gui::rgb(BROWN, 0.75f)));
        c.id("ranks-you");
        out.push_back(floating_label(p.x / s, bottom, std::move(c)));
    }

    if (hovered && *hovered < l.people.size() && *hovered < board.entries.size()) {
        auto h = *hovered;
        auto const& e = board.entries[h];
        auto at = hover_card_origin(l.people[h], s, l.key.bounds.size);
        auto card = gui::div().id("ranks-card").absolute().left(gui::px(at.x)).top(gui::px(at.y)).w(HOVER_CARD_WIDTH).flex().flex_col().p(12).gap(12);
        theme::popover_surface(card);
        auto names = gui::div().flex().flex_col().flex_1().min_w(0).child(label(e.display_name, 0.875f * look::ui(), look::primary()).font_weight(bold()).truncate());
        if (!e.x_handle.empty())
            names.child(label("@" + e.x_handle, 0.75f * look::ui(), look::muted()));
        // An empty me equals no index, so without a viewer on the board only rank 1 is gold.
        bool gold = board.me == h || e.rank == 1;
        card.child(gui::div()
                .flex()
                .flex_row()
                .items_center()
                .gap(8)
                .child(hub::render_avatar(e.avatar_url, e.display_name, 40, app))
                .child(std::move(names))
                .child(label("#" + std::to_string(e.rank), look::ui(), gold ? theme::color(37) : theme::color(13)).font_weight(bold())));
        card.child(gui::div()
                .flex()
                .flex_row()
                .gap(12)
                .child(stat_block(std::string(i18n::pick(TOTAL)), hub::compact_count(e.total)))
                .child(stat_block(std::string(i18n::pick(OUTPUT)), hub::compact_count(e.output))));
        // The same test guards the click in the view, so the hint shows only where a click opens
        // something.
        if (secure_link(e.x_url))
            card.child(gui::div()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(4)
                    .child(ui::icon(ui::Icon::ArrowUpRight, 14, look::muted()))
                    .child(label(std::string(i18n::pick(LINK_HINT)), 0.75f * look::ui(), look::muted())));
        out.push_back(std::move(card));
    }
    return out;
}

}
