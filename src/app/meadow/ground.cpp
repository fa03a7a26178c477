#include "app/meadow/ground.h"

#include <cmath>
#include <unordered_map>

#include "app/feed/feed.h"

namespace meadow {

namespace wt = world::terrain;

std::shared_ptr<gui::MeshData const> MeshBuilder::finish() &&
{
    if (indices.empty())
        return nullptr;
    // Pixel art of whole rectangles: hard edges, and no outline to build for 100k triangles.
    return gui::MeshData::create(std::move(positions), std::move(colors), std::move(indices), gui::MeshEdges::Crisp);
}

void push_sprite(MeshBuilder& builder, Sprite const& sprite, float ox, float oy)
{
    for (auto const& r : sprite.rects) {
        auto n = static_cast<std::uint32_t>(builder.positions.size());
        float x = ox + r.x, y = oy + r.y, w = r.width, h = r.height;
        builder.positions.insert(builder.positions.end(), { { x, y }, { x + w, y }, { x + w, y + h }, { x, y + h } });
        gui::Hsla color = gui::rgb(r.color);
        builder.colors.insert(builder.colors.end(), 4, color);
        builder.indices.insert(builder.indices.end(), { n, n + 1, n + 2, n, n + 2, n + 3 });
    }
}

Ground ground_mesh(wt::Terrain const& terrain, wt::TileRect rect)
{
    auto const& art = sprites();
    MeshBuilder builder;
    auto tiles = wt::build_tile_grid(terrain, rect);
    if (!rect.is_empty()) {
        int w = rect.x_max - rect.x_min + 1;
        for (size_t i = 0; i < tiles.size(); ++i) {
            auto const& tile = tiles[i];
            Sprite const* sprite = nullptr;
            switch (tile.kind) {
            case wt::TileKind::Plain:
                break;
            case wt::TileKind::Tuft:
                sprite = &art.tuft;
                break;
            case wt::TileKind::Flower:
                sprite = &art.flower[tile.variant & 3];
                break;
            case wt::TileKind::Path:
                sprite = &art.path[tile.variant];
                break;
            case wt::TileKind::Water:
                sprite = &art.water[tile.variant];
                break;
            case wt::TileKind::Bed:
                sprite = &art.bed[tile.variant];
                break;
            }
            if (sprite) {
                auto column = static_cast<float>(static_cast<int>(i) % w), row = static_cast<float>(static_cast<int>(i) / w);
                push_sprite(builder, *sprite, 16 * column, 16 * row);
            }
        }
    }
    for (auto const& d : wt::place_decorations(terrain, rect)) {
        Sprite const* sprite = nullptr;
        switch (d.kind) {
        case wt::DecorationKind::Tree:
            sprite = &art.tree[d.variant % 7];
            break;
        case wt::DecorationKind::Shrub:
            sprite = &art.shrub[d.variant & 3];
            break;
        case wt::DecorationKind::Rock:
            sprite = &art.rock[d.variant & 1];
            break;
        case wt::DecorationKind::Sunflower:
            sprite = &art.sunflower;
            break;
        case wt::DecorationKind::Hive:
            sprite = &art.hive;
            break;
        case wt::DecorationKind::Queen:
            sprite = &art.queen;
            break;
        }
        float ox = std::round(16 * d.x) - static_cast<float>(sprite->width >> 1) - 16.0f * static_cast<float>(rect.x_min);
        float oy = std::round(16 * d.y) - static_cast<float>(sprite->height) - 16.0f * static_cast<float>(rect.y_min);
        push_sprite(builder, *sprite, ox, oy);
    }
    return { rect, std::move(builder).finish() };
}

std::pair<std::shared_ptr<GroundCache>, bool> ground_for_seed(std::uint32_t seed)
{
    // One registry per UI thread; it only holds weak references.
    static thread_local std::unordered_map<std::uint32_t, std::weak_ptr<GroundCache>> registry;
    std::erase_if(registry, [](auto const& entry) { return entry.second.expired(); });
    if (auto it = registry.find(seed); it != registry.end()) {
        if (auto live = it->second.lock())
            return { live, false };
    }
    auto cache = std::make_shared<GroundCache>();
    registry[seed] = cache;
    return { cache, true };
}

Ground ground_build_task(std::filesystem::path const& root)
{
    auto terrain = wt::Terrain::create(feed::terrain_seed(root));
    return ground_mesh(terrain, FIRST_GROUND_RECT);
}

bool covers(wt::TileRect const& outer, wt::TileRect const& inner)
{
    return outer.x_min <= inner.x_min && outer.y_min <= inner.y_min && outer.x_max >= inner.x_max && outer.y_max >= inner.y_max;
}

void store_ground(GroundCache& cache, Ground result)
{
    if (!cache.ground || covers(result.rect, cache.ground->rect))
        cache.ground = std::move(result);
}

}
