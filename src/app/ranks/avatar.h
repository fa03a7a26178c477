#pragma once
// Pixel-art people for the theatre: the seed of a user id, 16 by 16 cell
// grids merged into rectangles, and the colour modes a sprite is painted in.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gui {
class Window;
}

namespace ranks {

struct PixelRect {
    std::uint8_t x { 0 };
    std::uint8_t y { 0 };
    std::uint8_t w { 0 };
    std::uint8_t h { 0 };
    std::uint32_t rgb { 0 }; // 0x00RRGGBB
    bool operator==(PixelRect const&) const = default;
};

inline constexpr int GRID = 16;
// A figure grid: a colour per filled cell.
using CellGrid = std::array<std::array<std::optional<std::uint32_t>, GRID>, GRID>;

struct SpriteMode {
    enum class Kind : std::uint8_t { Normal = 0, Grey = 1, Tint = 2 };
    Kind kind { Kind::Normal };
    std::uint8_t amount { 0 };
    std::uint32_t tint { 0 };
};

// The SplitMix64 finaliser alone, and one whole SplitMix64 step (the golden
// increment, then the finaliser).
std::uint64_t finalise(std::uint64_t z);
std::uint64_t mix(std::uint64_t z);
// FNV-1a 64 of the id's bytes, then one SplitMix64 step.
std::uint64_t avatar_seed(std::string_view user_id);
// Row by row, each new rectangle grows right, then down over same-coloured uncovered cells.
std::vector<PixelRect> sprite_from_grid(CellGrid const& grid);
// The empty cells next to a filled one (up, down, left, right), colour 0.
CellGrid outline_grid(CellGrid const& grid);
// The colour a rect is painted in under a mode.
std::uint32_t sprite_colour(std::uint32_t rgb, SpriteMode mode);

struct AvatarSprite {
    std::vector<PixelRect> body;
    std::vector<PixelRect> outline; // colour 0: the painter picks it
    bool sparkle { false };
    std::uint8_t top_row { 0 };
};

struct AvatarKey {
    std::uint64_t seed { 0 };
    bool leader { false };
    bool operator==(AvatarKey const&) const = default;
};
struct AvatarKeyHash {
    std::size_t operator()(AvatarKey const& k) const { return static_cast<std::size_t>(mix(k.seed ^ (k.leader ? 1 : 0))); }
};
using AvatarCache = std::unordered_map<AvatarKey, std::shared_ptr<AvatarSprite const>, AvatarKeyHash>;
inline constexpr std::size_t AVATAR_CACHE_LIMIT = 1024;

// The figure of a seed, built from the part libraries; the leader wears the crown.
AvatarSprite build_avatar(std::uint64_t seed, bool leader);
// The cached figure, built on a miss; a cache past its limit is emptied first.
std::shared_ptr<AvatarSprite const> paint_pixel_avatar(AvatarCache& cache, std::uint64_t seed, bool leader);

class RectMesh;
// Each rect as a plain rectangle at origin + cell × scale, in list order.
void paint_pixel_sprite(std::vector<PixelRect> const& rects, SpriteMode mode, RectMesh& out, float origin_x, float origin_y, float scale);

struct LightBeam {
    float x { 0 };
    float y { 0 };
    float angle { 0 }; // radians, 0 straight down, positive leans right
    float length { 0 };
    float spread { 0 };
    std::uint32_t rgb { 0 };
    float alpha { 0 };
};

struct SceneLayout;
// A slanted spotlight, in scene cells of the layout, two cells per band.
void paint_light_beam(SceneLayout const& layout, LightBeam const& beam, RectMesh& out);
// The bands of a beam as (x, y, w, h, alpha) in scene cells; the core follows its band.
struct BeamBand {
    float x, y, w, h, alpha;
};
std::vector<BeamBand> light_beam_bands(LightBeam const& beam);

}
