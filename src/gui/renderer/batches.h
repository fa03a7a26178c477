#pragma once
// The CPU half of drawing a scene: primitives turned into GPU instance records
// and runs of adjacent primitives that share a pipeline. No OpenGL in here.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gui/scene.h"

namespace gui::render {

// `area`: the part of the box this instance draws (a big box's rim and middle are drawn apart).
struct QuadInstance {
    float bounds[4], mask[4], radii[4], borders[4], border_color[4], color0[4], color1[4], grad[4], extra[4], area[4];
};

// Which shader draws a quad: the whole one, for a gradient; one without gradients for a solid
// fill with a border; one without gradients or borders for a solid fill with no border; one
// with no edge at all for the middle of a big solid box, where every pixel is the fill (a
// software rasterizer runs every branch of a shader, and a gradient mixed in Oklab and a
// corner's curve are the dearest parts of it).
enum class QuadShader : std::uint8_t { Full, Border, Plain, Flat };

// A shadow is drawn as a ring: the area it can reach less the hole, where it shows nothing
// (under an opaque casting box for an outer shadow, the deep inside of the hole for an inset
// one). The hole is two boxes crossed, `hole` tall and `across` wide: under a box, all of it
// but its rounded corners.
struct ShadowInstance {
    float bounds[4], mask[4], radii[4], color[4], params[4], clip[4], hole[4], across[4];
};

// `row0`/`row1`: the sprite's transform as (a, b, tx, 0) and (c, d, ty, 0).
struct SpriteInstance {
    float bounds[4], mask[4], color[4], uv[4], radii[4], params[4], row0[4], row1[4];
};

// Paths are antialiased by a fringe: outline edges are pushed out by one device pixel
// along `normal` (logical length 1, scaled in the shader), fading `coverage` to zero.
struct PathVertex {
    float pos[2];
    float bounds[4], mask[4], color0[4], color1[4], grad[4];
    float space;
    float normal[2];
    float coverage;
};

struct FringeVertex {
    Point pos;
    Point normal; // unit length in logical px, or zero on the shape's own edge
    float coverage { 1 };
    std::uint32_t source { 0 }; // the triangle vertex it comes from
    std::uint32_t triangle { 0 }; // the first index of its triangle: draw it right after that one
};
// Two triangles per outline edge of `points[indices]` (an edge no other triangle shares),
// pushed out along the mitred vertex normals; in the order of their triangles.
std::vector<FringeVertex> outline_fringe(std::vector<Point> const& points, std::vector<std::uint32_t> const* indices);

// The shadow's ring: where it may show and the hole it leaves out, a tall and a wide box
// crossed (the same box when the hole is one).
struct ShadowRing {
    Bounds area;
    Bounds hole;
    Bounds across;
    Point margin; // how far the area reaches past each side of an outer shadow's box
};
// `covered`: an opaque box the shape of `clip_bounds`, its corners smoothed by `smoothing`,
// is drawn right over the outer shadow.
ShadowRing shadow_ring(Shadow const& shadow, bool covered, float smoothing = 0);

// How a backdrop blur of `radius` logical px is made at `scale`: a wide one at a fraction of
// the resolution, `down` device px a texel (the blur hides the difference, and a software
// rasterizer pays for every texel it reads), as a Gaussian of `sigma` texels read `taps` texels
// each side; `kernel`, how far from a device pixel what its result there reads can lie, the
// texels' blocks and their filtering included.
struct BlurScale {
    int down { 1 };
    float sigma { 0.5f };
    int taps { 0 };
    int kernel { 0 };
};
inline constexpr int kMostBlurTaps = 95;
BlurScale blur_scale(float radius, float scale);

enum class BatchKind : std::uint8_t { Quads, Shadows, Paths, MonochromeSprites, PolychromeSprites, Mesh, BackdropBlur };

// `first`/`count` index the kind's own array (quads, shadows, path vertices, sprites),
// or the primitive for a mesh or backdrop blur.
struct Batch {
    BatchKind kind;
    size_t first { 0 };
    size_t count { 0 };
};

// What one drawn primitive puts on screen: a digest of everything it draws with, and the
// window area its pixels can reach. Two frames compare by these to find what changed.
struct Stamp {
    std::uint64_t digest { 0 };
    Bounds reach;
    // A backdrop blur reads what lies under it, so a change there changes it too.
    bool reads_below { false };
    // A blur's: how far from a pixel what its result there reads can lie (logical px).
    float kernel { 0 };
    // For a box of one colour or an inset shadow: a digest of all it draws with but where
    // it is, the boxes it is drawn from (the box, the box an inset shadow is clipped to, the
    // mask), and how far in from their sides its pixels depend on them (corners' curve,
    // border, blur and edge pixel). Moved or resized, it changes only the pixels near a
    // side that moved (a panel resized with its window).
    std::uint64_t shape { 0 };
    Bounds box;
    Bounds clip;
    Bounds mask;
    float edge { 0 };
    // For a wide path that covers little of its box (an outline, a box's corners): boxes
    // that hold all its pixels, each within `reach`; changed, only these are drawn again.
    std::vector<Bounds> pieces;
};

// What a frame does with a blur of the last: shows its kept result; makes it again only
// where what it reads changed, each of `held` drawn afresh whole before it is made there; or
// makes it whole (new, or another blur in the order of blurs), `held` then all it reads.
struct BlurChange {
    enum class Kind : std::uint8_t { Kept, Part, Whole };
    Kind kind { Kind::Kept };
    std::vector<Bounds> held;
    bool operator==(BlurChange const&) const = default;
};

// The areas of the window that differ between two frames (logical px, not clamped, apart
// from each other and not overlapping), or none when they draw the same. Those that hold
// what a stale blur is made from come first. `blurs` gets one change per blur of `after`. A
// blur kept, or made only in part, is shown from its result of the last frame where what it
// reads did not change, since the damage then leaves out what it reads there.
std::vector<Bounds> frame_damage(std::vector<Stamp> const& before, std::vector<Stamp> const& after, std::vector<BlurChange>* blurs = nullptr);

// Joins damaged areas into at most six, each covering some of them whole: those that cost
// little more drawn as one become one, then the pair whose union adds least. Two that
// overlap may stay two.
void merge_areas(std::vector<Bounds>& areas);

// What of `b` lies outside `cut`, as up to four boxes added to `out`.
void subtract(Bounds b, Bounds cut, std::vector<Bounds>& out);
// Adds what of `area` lies outside every area already in `apart`, so no two overlap.
void add_apart(std::vector<Bounds>& apart, Bounds area);
// Joins areas of `apart` from `from` on, two at a time, cheapest first, where the box round
// both meets no other area of `apart` and adds few pixels to theirs: the pieces `add_apart`
// cuts round another area are often a few pixels across, and each draws the whole frame's
// plan again.
void join_pieces(std::vector<Bounds>& apart, size_t from);

// A run of a mesh's triangles, consecutive in its indices (`first` to `end`, in indices),
// and the box round them in the mesh's own units.
struct MeshRun {
    std::uint32_t first { 0 };
    std::uint32_t end { 0 };
    Bounds box;
    bool operator==(MeshRun const&) const = default;
};
// A mesh's triangles as a few runs, each kept small in both directions, at most 32: what a
// turned or moved mesh changes is the boxes of these where it is drawn, not the box round
// it all (a dial's arc of a face spans a box mostly empty). One run where it would be one box.
std::vector<MeshRun> mesh_runs(MeshData const& mesh);
// The runs cut into cells of at most 128 px a side, at most 256 in all, each within one
// run, in order; `ends`, one per run: the end of its cells. An area drawn alone draws the
// cells that show in it, while the few runs say what a changed mesh damages.
struct MeshCells {
    std::vector<MeshRun> runs;
    std::vector<MeshRun> cells;
    std::vector<std::uint32_t> ends;
};
MeshCells mesh_cells(MeshData const& mesh);
// Boxes that hold all the pixels of a mesh drawn with `t` within `mask`, one per run (empty
// where a run lies outside the mask), its fringe reaching `fringe` past its triangles; none
// where its one box will do.
std::vector<Bounds> mesh_pieces(MeshData const& mesh, std::vector<MeshRun> const& runs, Transform const& t, ContentMask const& mask, float fringe);

struct FramePlan {
    std::vector<QuadInstance> quads;
    std::vector<ShadowInstance> shadows;
    std::vector<PathVertex> path_vertices;
    std::vector<SpriteInstance> sprites;
    std::vector<std::shared_ptr<RasterImage const> const*> sprite_rasters; // one per sprite; uv filled by the atlas
    std::vector<MeshPrimitive const*> meshes;
    // One per mesh: where its pixels can reach, so an area drawn alone leaves out a mesh
    // that cannot show in it (a software rasterizer sets up every triangle it is given).
    std::vector<Bounds> mesh_reach;
    // One per mesh: its cells, and where each cell's pixels can reach (none when its reach is
    // one box), so an area draws only the cells that show in it.
    std::vector<std::vector<MeshRun> const*> mesh_run_lists;
    std::vector<std::vector<Bounds>> mesh_pieces;
    std::vector<BackdropBlur const*> blurs;
    std::vector<std::uint64_t> blur_digests; // one per blur: its stamp's digest
    std::vector<Bounds> blur_reads; // one per blur: as far as it reads what lies under it
    std::vector<Batch> batches;
    std::vector<Stamp> stamps; // one per drawn primitive, in order
    // One per quad instance: where its pixels can reach, and where it paints every pixel
    // opaque (or empty).
    std::vector<Bounds> quad_reach;
    std::vector<Bounds> quad_cover;
    // One per quad instance: the shader that draws it.
    std::vector<QuadShader> quad_shader;
    // One per shadow: for a wide glow (an outer shadow with nothing over it), the digest it
    // is kept by between frames, since each of its pixels costs a blur's integral, else 0; a
    // glow's instance is at full opacity, shown at `shadow_alpha`. And where each shadow is
    // drawn.
    std::vector<std::uint64_t> shadow_kept;
    std::vector<float> shadow_alpha;
    std::vector<Bounds> shadow_area;
    // One per sprite, and one per path with its vertices: where its pixels can reach, so an
    // area drawn alone leaves out what cannot show in it.
    std::vector<Bounds> sprite_reach;
    struct PathRange {
        size_t first { 0 };
        size_t count { 0 };
        Bounds reach;
        bool solid { true }; // one colour, no gradient
        size_t stamp { 0 }; // whose pieces, when it has some, hold all its pixels
    };
    std::vector<PathRange> path_ranges;
    // Path vertices by the digest of what they are made from, this frame's and the last's:
    // outlining a path costs more than drawing it, and most frames repeat every path.
    std::unordered_map<std::uint64_t, std::vector<PathVertex>> path_cache;
    std::unordered_map<std::uint64_t, std::vector<PathVertex>> next_path_cache;
    // A mesh's runs and cells by its id, this frame's and the last's: a mesh is drawn frame after frame.
    std::unordered_map<std::uint64_t, MeshCells> mesh_run_cache;
    std::unordered_map<std::uint64_t, MeshCells> next_mesh_run_cache;

    void clear();
    // Primitives outside their mask or the viewport, or fully transparent, are left out;
    // `scale` is device pixels per logical one, where opaque boxes cover whole pixels.
    void build(Scene const& scene, Size viewport, float scale = 1);

private:
    void leave_out_covered(float scale);
};

// Which quads of `plan` show nothing inside `area` (logical px): outside it, or under an
// opaque quad drawn later where no blur between them reads. True when an opaque quad drawn
// before any blur covers all of `area`: what the area held before is never seen.
bool hidden_quads(FramePlan const& plan, Bounds area, std::vector<bool>& hidden);

}
