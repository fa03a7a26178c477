#pragma once
// The meadow's ground: an endless, deterministic tile world seeded from the
// project. Nothing is stored; any rectangle is rebuilt from the seed.

#include <cstdint>
#include <vector>

namespace world::terrain {

struct Noise {
    std::uint32_t seed { 0 };
    float frequency { 0 };
    std::uint32_t octaves { 0 };
    float lacunarity { 2 };
    float gain { 0.5f };

    // Fractal value noise, in [0, 1) for at least one octave; NaN for none.
    float sample(float x, float y) const;
};

struct Terrain {
    std::uint32_t seed { 0 };
    Noise pond_noise;
    Noise decoration_noise;

    static Terrain create(std::uint32_t seed);
};

// Inclusive tile rectangle.
struct TileRect {
    std::int32_t x_min { 0 };
    std::int32_t y_min { 0 };
    std::int32_t x_max { -1 };
    std::int32_t y_max { -1 };
    bool is_empty() const { return x_max < x_min || y_max < y_min; }
};

enum class TileClass : std::uint8_t { Grass = 0, Path = 1, Pond = 2, Garden = 3 };
enum class TileKind : std::uint8_t { Plain = 0, Tuft = 1, Flower = 2, Path = 3, Water = 4, Bed = 5 };

struct Tile {
    TileKind kind { TileKind::Plain };
    std::uint8_t variant { 0 };
    friend bool operator==(Tile, Tile) = default;
};

enum class DecorationKind : std::uint8_t { Tree = 0, Shrub = 1, Rock = 2, Sunflower = 3, Hive = 4, Queen = 5 };

struct Decoration {
    float x { 0 };
    float y { 0 };
    DecorationKind kind { DecorationKind::Tree };
    std::uint8_t variant { 0 };
    friend bool operator==(Decoration const&, Decoration const&) = default;
};

std::uint64_t mix(std::int32_t a, std::int32_t b, std::uint32_t salt);
float unit(std::uint64_t h);

TileClass classify_tile(Terrain const& terrain, std::int32_t x, std::int32_t y);

// `grid` is the class grid of a rectangle grown by one cell on each side,
// `width` its row length; (gx, gy) is the cell inside that grid.
std::uint8_t autotile_shape(std::vector<TileClass> const& grid, int width, int gx, int gy, TileClass k);

// Row-major tiles of the rectangle (y outer, x inner).
std::vector<Tile> build_tile_grid(Terrain const& terrain, TileRect rect);

// Trees, shrubs, rocks and sunflowers standing in or just around the rectangle, sorted by y.
std::vector<Decoration> place_decorations(Terrain const& terrain, TileRect rect);

}
