/*
 * Generates an endless tile world from a seed, without storing any of it. Each tile's class, look
 * and decoration are computed from its coordinates through hashes and noise, so separate
 * rectangles agree where they meet. Classification comes first: the tile grid uses it to choose
 * pieces that fit their neighbours, and the decoration pass uses it to keep paths and ponds clear.
 * The garden and the path have fixed places, while ponds, grass and most decorations vary with the
 * seed.
 */
#include "world/terrain.h"

#include "base/hash.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace world::terrain {

namespace {

std::int32_t saturating_floor(float v)
{
    float f = std::floor(v);
    if (std::isnan(f))
        return 0;
    // Converting a float outside the int32 range is undefined, so the limits are handled before
    // the cast. The constant itself rounds to 2147483648 as a float.
    if (f >= 2147483647.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (f <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}

// The slope is 0 at t = 0 and t = 1, so neighbouring noise cells join without a visible crease;
// fade(0.5) is 0.5.
float fade(float t) { return t * t * t * (t * (6 * t - 15) + 10); }
float lerp(float a, float b, float t) { return a + (b - a) * t; }

float distance(std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy)
{
    // Widened first, because a difference such as INT32_MIN - 13 does not fit in 32 bits.
    auto dx = static_cast<std::int64_t>(x) - cx, dy = static_cast<std::int64_t>(y) - cy;
    return std::sqrt(static_cast<float>(dx * dx + dy * dy));
}

std::int32_t path_row(std::int32_t c)
{
    // The value runs from 0.1 to 1.9, so the row is 0, 1 or 2.
    float v = std::sin(static_cast<float>(c) * 0.55f) * 0.9f + 1.0f;
    return static_cast<std::int32_t>(std::round(v));
}

bool on_path_line(std::int32_t c, std::int32_t r)
{
    if (c < 2 || c > 10)
        return false;
    std::int32_t next = c <= 9 ? c + 1 : 10;
    std::int32_t a = path_row(c), b = path_row(next);
    // A column covers its own row, the next column's row and one more below, which keeps the path
    // joined where it steps. Column 4 has row 2 and column 5 has row 1, so column 4 covers rows 1
    // to 3.
    return std::min(a, b) <= r && r <= std::max(a, b) + 1;
}

// Keeps ponds away from the origin, the garden at (13, 0) and the box around the path; elsewhere
// low noise makes a pond.
bool pond_ground(Terrain const& t, std::int32_t u, std::int32_t v)
{
    if (distance(u, v, 0, 0) < 4.6f)
        return false;
    if (distance(u, v, 13, 0) < 5.1f)
        return false;
    if (u >= -1 && u <= 14 && v >= -2 && v <= 5)
        return false;
    return t.pond_noise.sample(static_cast<float>(u), static_cast<float>(v)) < 0.28f;
}

// The upper left corners, relative to a tile, of the four 2x2 blocks that contain it. A tile
// becomes path or pond if one of these blocks is filled completely, so neither is ever a single
// tile wide, which the shapes in autotile_shape depend on.
constexpr std::int32_t block_offsets[4][2] = { { -1, -1 }, { 0, -1 }, { -1, 0 }, { 0, 0 } };

}

std::uint64_t mix(std::int32_t a, std::int32_t b, std::uint32_t salt)
{
    // Going through uint32 stops a negative coordinate from spreading its sign into the other half
    // of the key.
    std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | salt;
    key ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(b)) * 0x9e3779b9ull;
    return base::splitmix64_mix(key);
}

float unit(std::uint64_t h) { return static_cast<float>(static_cast<std::uint32_t>(h)) * 2.3283064e-10f; }

// Sums layers of value noise, each finer and, with a gain below 1, weaker than the last. Dividing
// by the summed weights brings the result back to 0 to 1: four octaves with a gain of 0.5 weigh 1
// + 0.5 + 0.25 + 0.125 = 1.875. At least one octave is needed, or the division is 0 / 0.
float Noise::sample(float x, float y) const
{
    float amplitude = 1, sum = 0, norm = 0, f = frequency;
    std::uint32_t s = seed;
    for (std::uint32_t o = 0; o < octaves; ++o) {
        float fx = x * f, fy = y * f;
        std::int32_t ix = saturating_floor(fx), iy = saturating_floor(fy);
        float tx = fx - static_cast<float>(ix), ty = fy - static_cast<float>(iy);
        // The step is taken unsigned because the floor may be INT32_MAX, where a signed increment
        // would overflow.
        auto ix1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(ix) + 1u);
        auto iy1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(iy) + 1u);
        float v00 = unit(mix(ix, iy, s)), v10 = unit(mix(ix1, iy, s));
        float v01 = unit(mix(ix, iy1, s)), v11 = unit(mix(ix1, iy1, s));
        float ux = fade(tx), uy = fade(ty);
        float value = lerp(lerp(v00, v10, ux), lerp(v01, v11, ux), uy);
        sum += value * amplitude;
        norm += amplitude;
        amplitude *= gain;
        f *= lacunarity;
        // Another seed for each octave keeps the layers from repeating the same lattice values.
        s += 1013u;
    }
    return sum / norm;
}

Terrain Terrain::create(std::uint32_t seed)
{
    Terrain t;
    t.seed = seed;
    // Each noise gets its own variation of the seed, so ponds and decorations do not follow the
    // same pattern.
    t.pond_noise = { seed ^ 0x5151u, 0.06f, 4, 2.0f, 0.5f };
    t.decoration_noise = { seed ^ 0xa7a7u, 0.05f, 4, 2.0f, 0.5f };
    return t;
}

TileClass classify_tile(Terrain const& terrain, std::int32_t x, std::int32_t y)
{
    if (distance(x, y, 13, 0) < 2.6f)
        return TileClass::Garden;
    for (auto const& d : block_offsets) {
        std::int32_t u = x + d[0], v = y + d[1];
        // The limit of 9 keeps u + 1 within the last path column, 10.
        if (u >= 2 && u <= 9 && on_path_line(u, v) && on_path_line(u + 1, v) && on_path_line(u, v + 1) && on_path_line(u + 1, v + 1))
            return TileClass::Path;
    }
    for (auto const& d : block_offsets) {
        std::int32_t u = x + d[0], v = y + d[1];
        if (pond_ground(terrain, u, v) && pond_ground(terrain, u + 1, v) && pond_ground(terrain, u, v + 1) && pond_ground(terrain, u + 1, v + 1))
            return TileClass::Pond;
    }
    return TileClass::Grass;
}

// Picks the piece for a tile from its neighbours of the same class. The caller must keep gx and gy
// off the grid's border, since all eight neighbours may be read.
std::uint8_t autotile_shape(std::vector<TileClass> const& grid, int width, int gx, int gy, TileClass k)
{
    auto at = [&](int x, int y) { return grid[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; };
    int row = at(gx, gy - 1) != k ? 0 : (at(gx, gy + 1) == k ? 3 : 6);
    int col = at(gx - 1, gy) != k ? 0 : (at(gx + 1, gy) == k ? 1 : 2);
    // 0 to 8 number a 3x3 patch row by row: with neighbours above and left but none below or
    // right, 6 + 2 = 8 is the lower right corner. The centre, 4, still needs its diagonals
    // checked; a missing one gives an inner corner from 9 to 12, and the first one found decides.
    int shape = row + col;
    if (shape != 4)
        return static_cast<std::uint8_t>(shape);
    if (at(gx - 1, gy - 1) != k)
        return 9;
    if (at(gx + 1, gy - 1) != k)
        return 10;
    if (at(gx + 1, gy + 1) != k)
        return 11;
    if (at(gx - 1, gy + 1) != k)
        return 12;
    return 4;
}

std::vector<Tile> build_tile_grid(Terrain const& terrain, TileRect rect)
{
    std::vector<Tile> tiles;
    if (rect.is_empty())
        return tiles;
    int w = rect.x_max - rect.x_min + 1, h = rect.y_max - rect.y_min + 1;
    // One extra tile on each side gives tiles at the rectangle's edge real neighbours, so pieces
    // match across adjoining rectangles.
    int gw = w + 2, gh = h + 2;
    std::vector<TileClass> grid(static_cast<size_t>(gw) * static_cast<size_t>(gh));
    for (int gy = 0; gy < gh; ++gy) {
        for (int gx = 0; gx < gw; ++gx)
            grid[static_cast<size_t>(gy) * static_cast<size_t>(gw) + static_cast<size_t>(gx)] = classify_tile(terrain, rect.x_min - 1 + gx, rect.y_min - 1 + gy);
    }
    tiles.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = rect.y_min; y <= rect.y_max; ++y) {
        for (int x = rect.x_min; x <= rect.x_max; ++x) {
            int gx = x - rect.x_min + 1, gy = y - rect.y_min + 1;
            auto k = grid[static_cast<size_t>(gy) * static_cast<size_t>(gw) + static_cast<size_t>(gx)];
            std::uint64_t h1 = mix(x, y, terrain.seed ^ 0x7177u);
            Tile tile;
            switch (k) {
            case TileClass::Grass:
                // A separate hash makes about 7% of the grass flowers; a fifth of the rest become
                // tufts.
                if (unit(mix(x, y, terrain.seed ^ 0xf10eu)) > 0.93f)
                    tile = { TileKind::Flower, static_cast<std::uint8_t>((h1 >> 8) & 0xff) };
                else if (static_cast<std::uint32_t>(h1) % 5 == 0)
                    tile = { TileKind::Tuft, static_cast<std::uint8_t>(h1 & 0xff) };
                else
                    tile = { TileKind::Plain, static_cast<std::uint8_t>(h1 & 0xff) };
                break;
            case TileClass::Path:
                tile = { TileKind::Path, autotile_shape(grid, gw, gx, gy, k) };
                break;
            case TileClass::Pond:
                tile = { TileKind::Water, autotile_shape(grid, gw, gx, gy, k) };
                break;
            case TileClass::Garden:
                // The bit test also works for negative rows: -1 & 1 is 1, while -1 % 2 is -1.
                if (y & 1) {
                    tile = { TileKind::Flower, static_cast<std::uint8_t>((h1 >> 8) & 0xff) };
                } else {
                    bool left = grid[static_cast<size_t>(gy) * static_cast<size_t>(gw) + static_cast<size_t>(gx - 1)] == TileClass::Garden;
                    bool right = grid[static_cast<size_t>(gy) * static_cast<size_t>(gw) + static_cast<size_t>(gx + 1)] == TileClass::Garden;
                    // 0 is the left end, 1 a middle piece, 2 the right end and 3 a bed on its own.
                    // Garden row 0 spans x = 11 to 15 and gets 0, 1, 1, 1, 2.
                    std::uint8_t piece = left && right ? 1 : left ? 2 : right ? 0 : 3;
                    tile = { TileKind::Bed, piece };
                }
                break;
            }
            tiles.push_back(tile);
        }
    }
    return tiles;
}

// Also returns items anchored one column to either side and up to two rows below the rectangle, so
// neighbouring rectangles can both list the same item.
std::vector<Decoration> place_decorations(Terrain const& terrain, TileRect rect)
{
    std::vector<Decoration> out;
    // Wide arithmetic so rectangles at the edges of the coordinate range do not overflow.
    for (std::int64_t y = rect.y_min; y <= static_cast<std::int64_t>(rect.y_max) + 2; ++y) {
        for (std::int64_t x = static_cast<std::int64_t>(rect.x_min) - 1; x <= static_cast<std::int64_t>(rect.x_max) + 1; ++x) {
            auto cx = static_cast<std::int32_t>(x), cy = static_cast<std::int32_t>(y);
            auto cls = classify_tile(terrain, cx, cy);
            bool even = (cy & 1) == 0;
            // Sunflowers stand on the even garden rows, the same ones that build_tile_grid lays
            // out as beds.
            if (even && cls == TileClass::Garden) {
                out.push_back({ static_cast<float>(cx) + 0.5f, static_cast<float>(cy) + 0.75f, DecorationKind::Sunflower, 0 });
                continue;
            }
            float d0 = distance(cx, cy, 0, 0), d13 = distance(cx, cy, 13, 0);
            if (d0 < 2.6f || d13 < 3.4f || cls == TileClass::Path || cls == TileClass::Pond)
                continue;
            float r = unit(mix(cx, cy, terrain.seed ^ 0xdec0u));
            float n = terrain.decoration_noise.sample(static_cast<float>(cx), static_cast<float>(cy));
            DecorationKind kind;
            // Trees are tested first, so inside a dense patch far from the origin and the garden a
            // tile with r = 0.01 becomes a tree, and elsewhere a rock.
            if (d0 > 9 && r < 0.55f && d13 > 6 && n > 0.7f)
                kind = DecorationKind::Tree;
            else if (r < 0.025f)
                kind = DecorationKind::Rock;
            else if (r < 0.08f && n > 0.6f)
                kind = DecorationKind::Shrub;
            else
                continue;
            // The shift is at most 0.22 sideways and 0.15 vertically, so an item stays within its
            // own tile, with y between 0.65 and 0.95 of it.
            float jx = (unit(mix(cx, cy, terrain.seed ^ 0x2299u)) - 0.5f) * 0.44f;
            float jy = (unit(mix(cx, cy, terrain.seed ^ 0x1177u)) - 0.5f) * 0.30f;
            auto variant = static_cast<std::uint8_t>((mix(cx, cy, terrain.seed ^ 0x5eedu) >> 4) & 0xff);
            out.push_back({ static_cast<float>(cx) + 0.5f + jx, static_cast<float>(cy) + 0.8f + jy, kind, variant });
        }
    }
    // IEEE total order: map the bits so that integer order matches.
    auto key = [](float f) {
        auto bits = std::bit_cast<std::int32_t>(f);
        // Negative floats have their magnitude bits flipped, because a larger magnitude must sort
        // lower: -2 then comes before -1. Positive values stay as they are.
        return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
    };
    // The jitter mixes up the order within a row, so items are sorted by y for drawing from back
    // to front. Equal y keeps the left-to-right scan order.
    std::stable_sort(out.begin(), out.end(), [&](Decoration const& a, Decoration const& b) { return key(a.y) < key(b.y); });
    return out;
}

}
