/*
 * Turns a user id into a pixel figure that is the same on each run, and paints figures and light
 * beams as rectangles. The id is hashed to a seed, the seed picks the parts, the parts are stacked
 * on a cell grid, and the grid is reduced to few rectangles, which are cached and later scaled
 * into a mesh. The picks form one sequence of draws, so adding, removing or reordering a draw
 * changes the figures of existing users.
 */
#include "app/ranks/avatar.h"

#include <algorithm>
#include <cmath>

#include "app/ranks/parts.h"
#include "app/ranks/rects.h"
#include "app/ranks/stage.h"
#include "base/hash.h"

namespace ranks {

std::uint64_t finalise(std::uint64_t z) { return base::splitmix64_mix(z); }

// One splitmix64 step: the increment is added before mixing, so that a zero state moves on.
std::uint64_t mix(std::uint64_t z) { return finalise(z + 0x9e3779b97f4a7c15ULL); }

std::uint64_t avatar_seed(std::string_view user_id)
{
    // 64-bit FNV-1a, followed by a mix to spread the bits. Reading bytes as unsigned char gives
    // non-ASCII ids the same hash whether or not char is signed.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : user_id)
        h = (h ^ c) * 0x100000001b3ULL;
    return mix(h);
}

// Greedy merge: each uncovered cell grows right, then down while the full width matches. Three
// equal cells above two give a 3x1 and a 2x1 rectangle. The results never overlap.
std::vector<PixelRect> sprite_from_grid(CellGrid const& grid)
{
    std::array<std::array<bool, GRID>, GRID> covered {};
    std::vector<PixelRect> rects;
    auto same = [&](int x, int y, std::uint32_t c) { return grid[y][x] && *grid[y][x] == c && !covered[y][x]; };
    for (int y = 0; y < GRID; ++y) {
        for (int x = 0; x < GRID; ++x) {
            if (!grid[y][x] || covered[y][x])
                continue;
            auto c = *grid[y][x];
            int w = 1;
            while (x + w < GRID && same(x + w, y, c))
                ++w;
            int h = 1;
            while (y + h < GRID) {
                bool row = true;
                for (int i = 0; i < w; ++i)
                    row = row && same(x + i, y + h, c);
                if (!row)
                    break;
                ++h;
            }
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    covered[y + j][x + i] = true;
            rects.push_back({ static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(w),
                static_cast<std::uint8_t>(h), c });
        }
    }
    return rects;
}

// Marks empty cells that touch a filled one by a side, not by a corner: a lone cell gets four. At
// the grid's edge the outline is cut off.
CellGrid outline_grid(CellGrid const& grid)
{
    CellGrid out {};
    auto filled = [&](int x, int y) { return x >= 0 && y >= 0 && x < GRID && y < GRID && grid[y][x].has_value(); };
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x)
            if (!grid[y][x] && (filled(x - 1, y) || filled(x + 1, y) || filled(x, y - 1) || filled(x, y + 1)))
                out[y][x] = 0u;
    return out;
}

std::uint32_t sprite_colour(std::uint32_t rgb, SpriteMode mode)
{
    std::uint32_t r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    switch (mode.kind) {
    case SpriteMode::Kind::Normal:
        return rgb & 0xffffff;
    case SpriteMode::Kind::Grey: {
        // Weighted brightness, then a quarter of the way to white: pure red gives 76, then 76 +
        // 179 / 4 = 120.
        std::uint32_t lum = (30 * r + 59 * g + 11 * b) / 100;
        std::uint32_t v = std::min<std::uint32_t>(lum + (255 - lum) / 4, 255);
        return (v << 16) | (v << 8) | v;
    }
    case SpriteMode::Kind::Tint: {
        // The amount runs from 0, no tint, to 255, the tint alone; beyond that 255 - t would wrap.
        // Channel 200 towards 100 at 51 gives 180.
        std::uint32_t t = mode.amount;
        auto ch = [&](std::uint32_t c, std::uint32_t tc) { return (c * (255 - t) + tc * t) / 255; };
        return (ch(r, (mode.tint >> 16) & 0xff) << 16) | (ch(g, (mode.tint >> 8) & 0xff) << 8) | ch(b, mode.tint & 0xff);
    }
    }
    return rgb;
}

namespace {

struct Draws {
    std::uint64_t state;
    std::uint64_t next() { return state = mix(state); }
};

void fill(CellGrid& grid, std::vector<PixelRect> const& rects, std::optional<parts::Pair> skin = {}, std::optional<parts::Pair> hair = {})
{
    for (auto const& r : rects) {
        auto rgb = r.rgb;
        if (skin && rgb == parts::SKIN_LIGHT)
            rgb = skin->light;
        else if (skin && rgb == parts::SKIN_SHADE)
            rgb = skin->shade;
        else if (hair && rgb == parts::HAIR_LIGHT)
            rgb = hair->light;
        else if (hair && rgb == parts::HAIR_SHADE)
            rgb = hair->shade;
        for (int y = r.y; y < r.y + r.h && y < GRID; ++y)
            for (int x = r.x; x < r.x + r.w && x < GRID; ++x)
                grid[static_cast<size_t>(y)][static_cast<size_t>(x)] = rgb;
    }
}

// Gives the number of limits at or below the value, so N limits need a table of N + 1 entries.
// With the skin limits, 360 gives index 2.
template<size_t N>
size_t band(std::uint64_t value, std::array<std::uint64_t, N> const& limits)
{
    size_t i = 0;
    while (i < N && value >= limits[i])
        ++i;
    return i;
}

}

AvatarSprite build_avatar(std::uint64_t seed, bool leader)
{
    auto const& lib = parts::library();
    Draws r { seed };
    auto skin = parts::SKIN_TONES[band(r.next() % 1000, std::array<std::uint64_t, 7> { 180, 360, 530, 680, 830, 960, 985 })];
    auto hair = parts::HAIR_COLOURS[band(r.next() % 960, std::array<std::uint64_t, 10> { 170, 290, 430, 540, 610, 770, 820, 860, 900, 930 })];
    auto const& body = lib.bodies[r.next() & 1];
    auto const& legs = lib.legwear[r.next() % 10];
    auto const& shoes = lib.shoes[r.next() % 10];
    bool outer = r.next() % 1000 < 120;
    auto const& garment = outer ? lib.outerwear[r.next() % 48] : lib.tops[r.next() % 72];
    std::vector<PixelRect> const* hairstyle = nullptr;
    if (r.next() % 1000 >= 80)
        hairstyle = &lib.hairstyles[r.next() % 12];
    std::vector<PixelRect> const* beard = nullptr;
    if (r.next() % 1000 < 130)
        beard = &lib.beards[r.next() & 3];
    // These three are drawn even when unused, so that the leader flag changes the head alone and
    // leaves prop, glasses and sparkle as they were.
    auto f = r.next() % 1000;
    auto g = r.next() % 1000;
    auto hat = r.next() % 36;
    std::vector<PixelRect> const* head = nullptr;
    if (leader || f < 15)
        head = &lib.crown;
    else if (g < 280)
        head = &lib.hats[hat];
    std::vector<PixelRect> const* prop = nullptr;
    if (r.next() % 1000 < 90)
        prop = &lib.props[r.next() % 11];
    bool glasses = r.next() % 1000 < 60;
    bool sparkle = r.next() % 1000 < 30;

    CellGrid grid {};
    // Painting order decides what covers what: hair goes over the beard, a hat over hair, and a
    // prop over everything.
    fill(grid, body, skin);
    fill(grid, legs);
    fill(grid, shoes);
    fill(grid, garment);
    if (beard)
        fill(grid, *beard, std::nullopt, hair);
    if (hairstyle)
        fill(grid, *hairstyle, std::nullopt, hair);
    if (glasses)
        fill(grid, lib.glasses);
    if (head)
        fill(grid, *head);
    if (prop)
        fill(grid, *prop);

    AvatarSprite sprite;
    for (int y = 0; y < GRID; ++y) {
        if (std::any_of(grid[static_cast<size_t>(y)].begin(), grid[static_cast<size_t>(y)].end(), [](auto const& c) { return c.has_value(); })) {
            sprite.top_row = static_cast<std::uint8_t>(y);
            break;
        }
    }
    sprite.body = sprite_from_grid(grid);
    sprite.outline = sprite_from_grid(outline_grid(grid));
    sprite.sparkle = sparkle;
    return sprite;
}

std::shared_ptr<AvatarSprite const> paint_pixel_avatar(AvatarCache& cache, std::uint64_t seed, bool leader)
{
    // The whole cache is dropped at once. Sprites already handed out stay alive through their
    // shared_ptr.
    if (cache.size() > AVATAR_CACHE_LIMIT)
        cache.clear();
    AvatarKey key { seed, leader };
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    auto sprite = std::make_shared<AvatarSprite const>(build_avatar(seed, leader));
    cache.emplace(key, sprite);
    return sprite;
}

void paint_pixel_sprite(std::vector<PixelRect> const& rects, SpriteMode mode, RectMesh& out, float origin_x, float origin_y, float scale)
{
    for (auto const& r : rects)
        out.add({ { origin_x + r.x * scale, origin_y + r.y * scale }, { r.w * scale, r.h * scale } }, gui::rgb(sprite_colour(r.rgb, mode)));
}

std::vector<BeamBand> light_beam_bands(LightBeam const& beam)
{
    std::vector<BeamBand> bands;
    // Written as a negation so that a NaN length also returns no bands.
    if (!(beam.length > 0))
        return bands;
    float t = std::tan(beam.angle);
    // One band for every two rows, fading towards 40 % of alpha: at length 10, d = 8 gives 0.52. A
    // brighter core is added once its half width rounds to at least 1.
    for (float d = 0; d < beam.length; d += 2) {
        float cx = std::round(beam.x + t * d);
        float hw = std::round(1 + beam.spread * d);
        float a = beam.alpha * (1 - 0.6f * d / beam.length);
        float top = std::round(beam.y + d);
        bands.push_back({ std::round(cx - hw), top, std::round(2 * hw), 2, a });
        float c = std::round(0.35f * hw);
        if (c >= 1)
            bands.push_back({ std::round(cx - c), top, std::round(2 * c), 2, 0.8f * a });
    }
    return bands;
}

void paint_light_beam(SceneLayout const& layout, LightBeam const& beam, RectMesh& out)
{
    // Beam coordinates are in cells. Dividing the cell size by the scale factor gives the mesh's
    // units: 4 at scale 2 makes 2.
    float s = static_cast<float>(layout.cell) / layout.scale_factor;
    auto colour = gui::rgb(beam.rgb);
    for (auto const& b : light_beam_bands(beam)) {
        auto c = colour;
        c.a = b.alpha;
        out.add({ { layout.origin.x + b.x * s, layout.origin.y + b.y * s }, { b.w * s, b.h * s } }, c);
    }
}

}
