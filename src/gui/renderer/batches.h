#pragma once
// The CPU half of drawing a scene: primitives turned into GPU instance records
// and runs of adjacent primitives that share a pipeline. No OpenGL in here.

#include <cstdint>
#include <vector>

#include "gui/scene.h"

namespace gui::render {

struct QuadInstance {
    float bounds[4], mask[4], radii[4], borders[4], border_color[4], color0[4], color1[4], grad[4], extra[4];
};

struct ShadowInstance {
    float bounds[4], mask[4], radii[4], color[4], params[4], clip[4];
};

struct SpriteInstance {
    float bounds[4], mask[4], color[4], uv[4], radii[4], params[4];
};

struct PathVertex {
    float pos[2];
    float bounds[4], mask[4], color0[4], color1[4], grad[4];
    float space;
};

enum class BatchKind : std::uint8_t { Quads, Shadows, Paths, MonochromeSprites, PolychromeSprites, Mesh, BackdropBlur };

// `first`/`count` index the kind's own array (quads, shadows, path vertices, sprites),
// or the primitive for a mesh or backdrop blur.
struct Batch {
    BatchKind kind;
    size_t first { 0 };
    size_t count { 0 };
};

struct FramePlan {
    std::vector<QuadInstance> quads;
    std::vector<ShadowInstance> shadows;
    std::vector<PathVertex> path_vertices;
    std::vector<SpriteInstance> sprites;
    std::vector<std::shared_ptr<RasterImage const> const*> sprite_rasters; // one per sprite; uv filled by the atlas
    std::vector<MeshPrimitive const*> meshes;
    std::vector<BackdropBlur const*> blurs;
    std::vector<Batch> batches;

    void clear();
    // Primitives outside their mask or the viewport, or fully transparent, are left out.
    void build(Scene const& scene, Size viewport);
};

}
