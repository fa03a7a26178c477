#pragma once
// One frame of a terminal's meadow: the ground around the hive and the garden,
// the hive with its hovering queen, and every worker quorb on its curved route
// from the hive to its own spot in the garden. The routes depend only on a
// quorb's name, its place in the list and its progress, so nothing is kept
// between frames but the canvas bounds and the shared ground.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/meadow/ground.h"
#include "app/meadow/sprites.h"
#include "gui/geometry.h"
#include "hive/quorb.h"
#include "world/terrain.h"

namespace gui {
class Window;
}

namespace meadow {

// One quorb as the canvas draws it.
struct Flight {
    std::string name;
    std::uint64_t index { 0 };
    float progress { 0 }; // 0 at the hive, 1 in the garden
    hive::QuorbState state { hive::QuorbState::Flying };
};

// The canvas bounds of the last paint, shared with the view that places labels.
using BoundsCell = std::shared_ptr<std::optional<gui::Bounds>>;

struct PaintInputs {
    std::vector<Flight> flights;
    BoundsCell bounds;
    std::shared_ptr<world::terrain::Terrain const> terrain;
    std::shared_ptr<GroundCache> ground;
    std::uint64_t ticks { 0 }; // whole 140 ms steps since the meadow was made
    float cover { 0 };         // the part of the width hidden on the right by the terminal card
};

// World pixels to window pixels for one frame.
struct MeadowView {
    float origin_x { 0 };
    float origin_y { 0 };
    float zoom { 1 };
    float camera_x { 0 };
    float camera_y { 0 };

    gui::Point to_window(float px, float py) const { return { origin_x + (px - camera_x) * zoom, origin_y + (py - camera_y) * zoom }; }
};

MeadowView fit_view(gui::Bounds bounds, float scale_factor, float cover);
// The tiles the canvas shows, over its full width (the ground runs under the card).
world::terrain::TileRect visible_tiles(gui::Bounds bounds, MeadowView const& view);
// The rectangle to build when the cached ground does not contain the visible
// tiles, else none.
std::optional<world::terrain::TileRect> ground_rebuild_rect(std::optional<world::terrain::TileRect> cached, world::terrain::TileRect visible);

std::uint32_t name_hash(std::string_view name);
struct RoutePoint {
    float x { 0 };
    float y { 0 };
};
// The route point in tile units at t, with the wobble.
RoutePoint flight_point(std::uint32_t hash, std::uint64_t index, float t);
// The parameters of the trail dots behind a quorb at `progress`.
std::vector<float> trail_steps(float progress);

// The top-left corner of a quorb's sprite in world pixels.
gui::Point quorb_sprite_origin(Flight const& flight, std::uint32_t hash, std::uint64_t ticks);
// The queen's top-left corner in world pixels for a wall-clock time.
gui::Point queen_origin(std::int64_t unix_millis);

// A flying worker seen from the side, and the bubble of a lost one.
Sprite const& quorb_sprite();
Sprite const& question_sprite();

// Paints sprite rectangles as solid quads from `corner`, `scale` window pixels
// per sprite pixel; grey mode turns each colour into a light grey.
void paint_pixel_sprite(Sprite const& sprite, bool grey, gui::Window& window, gui::Point corner, float scale);
std::uint32_t grey_of(std::uint32_t rgb);

void paint_meadow(gui::Bounds bounds, gui::Window& window, PaintInputs const& inputs);

}
