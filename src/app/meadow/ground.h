#pragma once
// The meadow's ground as one triangle mesh per project, shared by every meadow
// of that project through a registry keyed by the terrain seed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/meadow/sprites.h"
#include "gui/scene.h"
#include "world/terrain.h"

namespace meadow {

struct MeshBuilder {
    std::vector<gui::Point> positions;
    std::vector<gui::Hsla> colors;
    std::vector<std::uint32_t> indices;

    std::shared_ptr<gui::MeshData const> finish() &&;
};

void push_sprite(MeshBuilder& builder, Sprite const& sprite, float ox, float oy);

struct Ground {
    world::terrain::TileRect rect;
    std::shared_ptr<gui::MeshData const> mesh; // none when the rectangle drew nothing
};

Ground ground_mesh(world::terrain::Terrain const& terrain, world::terrain::TileRect rect);

// The cached ground of one seed; UI thread only.
struct GroundCache {
    std::optional<Ground> ground;
};

// The cache of a seed and whether it was just created (then the caller starts a build).
std::pair<std::shared_ptr<GroundCache>, bool> ground_for_seed(std::uint32_t seed);

// The first ground of a project, built off the UI thread from the root path.
inline constexpr world::terrain::TileRect FIRST_GROUND_RECT { -24, -32, 80, 32 };
Ground ground_build_task(std::filesystem::path const& root);

// Stores a finished build unless the cache already covers more.
void store_ground(GroundCache& cache, Ground result);

bool covers(world::terrain::TileRect const& outer, world::terrain::TileRect const& inner);

}
