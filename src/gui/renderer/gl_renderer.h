#pragma once
// The OpenGL 3.3 renderer: draws a scene in order into a single-sampled offscreen
// target (shapes antialias themselves in the shaders), which is then shown in a window
// or read back for a screenshot. The target keeps its frame, so the next one redraws
// only the area where the scene changed.
// Needs a current GL context; one renderer serves every window of the process.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "gui/platform.h"
#include "gui/renderer/batches.h"
#include "gui/scene.h"

namespace gui::render {

// A rectangle of device pixels in GL framebuffer coordinates (origin bottom-left).
struct PixelArea {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
    bool is_empty() const { return width <= 0 || height <= 0; }
};

// What of the `lost` areas lies outside every one of `drawn` (areas that lie apart), as areas
// apart from those and from each other.
std::vector<PixelArea> left_out(std::vector<PixelArea> const& drawn, std::vector<PixelArea> const& lost);

// Room along a side for `need` pixels where there was `had`: rounded up, so that a window
// resized by hand does not make a new frame texture or image at every step, and at least
// `least` (the screen's side, as far as a window grows but for spanning screens).
inline int room_for(int need, int had, int least = 0) { return std::max({ had, (need + 255) / 256 * 256, least }); }

struct DeviceRect {
    int x, y, w, h; // GL framebuffer coordinates (origin bottom-left)
};

class RenderTarget {
public:
    RenderTarget() = default;
    RenderTarget(RenderTarget const&) = delete;
    RenderTarget& operator=(RenderTarget const&) = delete;
    ~RenderTarget();

    void ensure(int width, int height);
    // The least room the texture is made with (device pixels, the screen's size): a new
    // texture for a grow is a new store the rasterizer clears and writes afresh, and the
    // kept frame copied into it, tens of milliseconds at the first grow to a larger window.
    void set_least_room(int width, int height)
    {
        m_least_width = width;
        m_least_height = height;
    }
    // How large a frame the texture holds.
    int room_width() const { return m_texture_width; }
    int room_height() const { return m_texture_height; }
    // Frees the GL objects (the window's context must be current).
    void release();
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Pixels of the frame, top row first, straight alpha.
    CapturedImage read_pixels() const;
    // Copies the frame, or only `area` of it, into the current window's framebuffer; returns
    // where that went in the window's GL coordinates.
    PixelArea present(int drawable_height) const;
    PixelArea present(int drawable_height, PixelArea area) const;
    // Copies `area` of the frame as BGRA bytes (wl_shm's XRGB8888), top row first, to `out`,
    // whose rows are `stride` bytes apart.
    void read_bgra(PixelArea area, std::uint8_t* out, size_t stride) const;
    // The next frame is drawn whole.
    void invalidate() { m_kept = false; }
    // Whether reading the frame back is a plain copy in memory (Mesa's software rasterizers).
    static bool reads_plainly() { return s_copy_rows; }

private:
    friend class GlRenderer;

    // On Mesa's software rasterizers (set by the renderer from its driver): a blit into the
    // window, whose rows run the other way, is a drawn quad whose shader is compiled at the
    // first present, tens of milliseconds; a frame whose rows are kept top first, as the
    // window's are, is copied straight.
    static inline bool s_copy_rows = false;
    // Whether a kept frame can be copied into a target of another size.
    static inline bool s_copy_image = false;
    // Whether reading pixels can give the rows top first (GL_MESA_pack_invert).
    static inline bool s_pack_invert = false;
    // The GL row of the frame's bottom row: the frame lies at the texture's top left.
    int bottom() const { return m_texture_height - m_height; }
    int m_width { 0 };
    int m_height { 0 };
    int m_texture_width { 0 };
    int m_texture_height { 0 };
    int m_least_width { 0 };
    int m_least_height { 0 };
    unsigned m_fbo { 0 };
    unsigned m_texture { 0 };
    // What the kept frame shows, to compare the next scene with.
    bool m_kept { false };
    // How much of the target, from its top left, the kept frame holds (less than all of it
    // after it grew).
    int m_held_width { 0 };
    int m_held_height { 0 };
    float m_scale { 0 };
    Hsla m_clear {};
    std::vector<Stamp> m_stamps;
    // Each blur's result in the kept frame, in the order of the frame's blurs, at the blur's
    // own resolution: shown again while what the blur reads stays the same.
    struct KeptBlur {
        unsigned texture { 0 };
        unsigned fbo { 0 };
        int width { 0 };
        int height { 0 };
        std::uint64_t digest { 0 };
        bool valid { false };
    };
    std::vector<KeptBlur> m_blurs;
    // Rows read back on the way to the window. Never cleared: each use writes what it reads,
    // and zeroing a whole frame's worth after a resize cost milliseconds.
    struct Rows {
        std::unique_ptr<std::uint8_t[]> bytes;
        size_t size { 0 };
        std::uint8_t* at_least(size_t n)
        {
            if (n > size) {
                bytes.reset(new std::uint8_t[n]);
                size = n;
            }
            return bytes.get();
        }
    };
    mutable Rows m_rows;
};

struct RenderStats {
    size_t draw_calls { 0 };
    // The vertices those calls hand the driver: a software one shades and sets up each on
    // the calling thread.
    size_t vertices { 0 };
    size_t batches { 0 };
    size_t atlas_uploads { 0 };
    size_t mesh_uploads { 0 };
    size_t cached_meshes { 0 };
    size_t atlas_entries { 0 };
    // Blurs made afresh; the others were shown from their kept result, some made again in
    // part first.
    size_t blurs_made { 0 };
    size_t blur_parts_made { 0 };
    // The device pixels drawn: the damaged area, the whole target, or none when nothing changed.
    size_t pixels_drawn { 0 };
    bool full_frame { false };
    // Where those pixels are in the target: all of them, and each area drawn apart; empty
    // when nothing changed.
    PixelArea drawn;
    std::vector<PixelArea> areas;
};

class GlRenderer {
public:
    static base::Result<std::unique_ptr<GlRenderer>> create();
    GlRenderer(GlRenderer const&) = delete;
    GlRenderer& operator=(GlRenderer const&) = delete;
    ~GlRenderer();

    // Draws `scene` (logical px) at `scale` device px per logical px into `target`, sized to fit.
    void draw(Scene const& scene, RenderTarget& target, Size logical_size, float scale, Hsla clear_color);
    // Draws as `draw` does, but stops before a blur that must read pixels the driver may still
    // be drawing, where the driver would have the caller wait for them: false then, with the
    // frame half drawn. `scene` must stay as it is until the frame is done.
    bool begin(Scene const& scene, RenderTarget& target, Size logical_size, float scale, Hsla clear_color);
    // Goes on with a half-drawn frame (best once what it drew is done); false if it stopped again.
    bool resume();
    // Draws what is left of a half-drawn frame now.
    void finish();
    bool is_drawing(RenderTarget const& target) const { return m_drawing && m_drawing->target == &target; }
    RenderStats const& last_stats() const { return m_stats; }
    // Links one program not yet linked, most likely first drawn first: a loop with nothing
    // else to do calls it after the first frame, so a blur's first frame does not wait on
    // linking. False when none is left.
    bool link_ahead();
    // Draws, into a small target of its own, one of each kind that nearly every first frame
    // draws. Mesa's software rasterizers compile a program's code for the state it is drawn
    // with at its first draw, about 9 ms each, for one context: run on another thread with
    // the context, this takes that out of the first frame.
    void warm_up();
    bool is_software() const { return m_software; }

private:
    GlRenderer() = default;
    struct Pipeline {
        unsigned program { 0 };
        unsigned vao { 0 };
        unsigned vbo { 0 };
        // Bytes the buffer holds: a frame's instances are written into it, and it is made
        // anew only to grow.
        size_t vbo_bytes { 0 };
        int viewport { -1 };
        int scale { -1 };
        int uniforms[8] { -1, -1, -1, -1, -1, -1, -1, -1 }; // the pipeline's own, in the order it names them
        // Linked when first drawn with, from these.
        char const* vs { nullptr };
        char const* fs { nullptr };
        std::vector<char const*> uniform_names;
    };
    struct AtlasPage {
        unsigned texture { 0 };
        int size { 0 };
        RasterImage::Format format { RasterImage::Format::Alpha8 };
        int shelf_y { 0 }, shelf_height { 0 }, cursor_x { 0 };
        bool dedicated { false };
    };
    struct AtlasEntry {
        int page { 0 };
        int x { 0 }, y { 0 }, w { 0 }, h { 0 };
        std::uint64_t last_used { 0 };
        std::shared_ptr<RasterImage const> raster;
    };
    struct CachedMesh {
        unsigned vao { 0 }, vbo { 0 }, ibo { 0 };
        int count { 0 };
        // Where each of the mesh's runs starts in the indices drawn, and their end.
        std::vector<std::uint32_t> run_starts;
        std::uint64_t last_used { 0 };
    };
    // A wide glow as the shadow shader drew it, in float texels: shown again it blends
    // exactly as drawn afresh.
    struct KeptGlow {
        unsigned texture { 0 }, fbo { 0 };
        int x { 0 }, y { 0 }, w { 0 }, h { 0 };
        std::uint64_t last_used { 0 };
    };

    base::Status init();
    base::Status link_pipeline(Pipeline& p);
    // Links the pipeline's program if it has none yet; false (logged once) when it cannot be.
    bool ready(Pipeline& p);
    void set_common(Pipeline const& p, Size logical, float scale);
    // Puts `p` in use unless `in_use` is it already; false when it cannot be linked.
    bool switch_to(Pipeline& p, Pipeline*& in_use, Size logical, float scale);
    void draw_quads(Batch const& b, Size logical, float scale);
    void draw_shadows(Batch const& b, RenderTarget& target, Size logical, float scale);
    void draw_kept_glow(size_t index, RenderTarget& target, Size logical, float scale);
    void draw_paths(Batch const& b, Size logical, float scale);
    void draw_sprites(Batch const& b, Size logical, float scale);
    void draw_mesh(size_t index, Size logical, float scale);
    void counted(size_t vertices) { ++m_stats.draw_calls, m_stats.vertices += vertices; }
    // A mesh's ranges of indices that show in an area, drawn in one call.
    std::vector<int> m_draw_counts;
    std::vector<void const*> m_draw_offsets;
    void upload_mesh(MeshData const& mesh, std::vector<MeshRun> const& runs, CachedMesh& cached);
    void upload_soft_rects(MeshData const& mesh, std::vector<MeshRun> const& runs, CachedMesh& cached);
    void draw_backdrop(size_t index, RenderTarget& target, Size logical, float scale);
    // Where a blur reads and how finely it is made: `w` × `h` texels shrunk from the
    // `source_w` × `source_h` device pixels at the corner of `rect` (each from a block of
    // `down` × `down` unless the region is smaller than one), shown stretched over all of it.
    struct BlurSpan {
        DeviceRect rect {};
        bool empty { false };
        bool outside { false }; // of the area being drawn
        BlurScale scale;
        int w { 1 }, h { 1 };
        int source_w { 1 }, source_h { 1 };
    };
    BlurSpan blur_span(size_t index, RenderTarget const& target, Size logical, float scale) const;
    // The texels (x, y from the region's bottom left) of a blur made only in part that the area
    // being drawn makes again: those whose taps all read what it draws, of the held areas it
    // meets, a box round each (boxes whose reads meet joined). None when it meets none.
    std::vector<DeviceRect> blur_parts(size_t index, BlurSpan const& span, RenderTarget const& target) const;
    // Whether the blur is made afresh in the area being drawn, from what the frame drew under it.
    bool makes_blur(size_t index, RenderTarget const& target, Size logical, float scale) const;
    // Blurs drawn one after another, each laid whole over the top of the one before (a fade's
    // bands): per blur, whether it blurs the result of the one before, which it then reads
    // where that is kept rather than in the frame, and the device rows at its own region's
    // top that the next one is laid whole over, where it need not be shown.
    struct Stacking {
        bool plain { false }; // square, on whole pixels at full resolution, unclipped and whole
        bool on_previous { false };
        int covered_rows { 0 };
    };
    std::vector<Stacking> m_stacking;
    void plan_stacking(Size logical, float scale, int target_height);
    // Whether the blur reads the kept result of the one before rather than the frame.
    bool reads_previous(size_t index, RenderTarget const& target) const;
    bool go_on(bool may_stop);
    AtlasEntry const* atlas_entry(std::shared_ptr<RasterImage const> const& raster);
    bool atlas_place(AtlasEntry& entry, RasterImage const& raster);
    void atlas_upload(AtlasEntry const& entry, RasterImage const& raster);
    void atlas_repack(RasterImage::Format format);
    void atlas_add_page(RasterImage::Format format, int dedicated_size = 0);
    void collect_garbage();
    // Draws the plan's batches from `from` in the area being drawn; where it stopped, or the
    // number of batches.
    size_t draw_plan(RenderTarget& target, Size logical, float scale, size_t from, bool may_stop);
    // The blur pipeline for the blur's kernel, linked, or none when none links; `from_frame`,
    // the one whose pass reads the frame at full resolution.
    Pipeline* blur_for(BlurScale const& blur, bool from_frame = false);
    // Puts `p` in use with that kernel.
    void use_blur(Pipeline& p, BlurScale const& blur);
    // Draws into the target's frame from here on.
    void use_target(RenderTarget const& target);
    void set_scissor(bool on);
    void finish_frame(RenderTarget& target);

    bool m_software { false };
    Pipeline m_quads, m_shadows, m_paths, m_sprites, m_meshes, m_blur, m_backdrop, m_band, m_kept;
    // The blur with its loop fixed at each of these radii, linked when first drawn with; a
    // wider kernel takes m_blur's loop. They share m_blur's vertex array. Every radius a
    // small blur takes has its own: a tap read past the kernel costs as much as one inside.
    static constexpr int kFixedBlurRadii[5] = { 2, 3, 4, 5, 9 };
    Pipeline m_fixed_blurs[5];
    std::string m_fixed_blur_fs[5];
    // The same blurs reading the frame itself: at full resolution the first pass needs no
    // shrunk copy of what it reads (one pass less, a software rasterizer's dearest part).
    Pipeline m_frame_blurs[5];
    std::string m_frame_blur_fs[5];
    // What a blur reads, shrunk by each of these from the frame; linked when first drawn with.
    static constexpr int kShrinks[3] = { 1, 2, 4 };
    Pipeline m_shrinks[3];
    std::string m_shrink_fs[3];
    // Draw the plain quads and the flat middles with the quads' vertex array and buffer.
    Pipeline m_border_quads, m_plain_quads, m_flat_quads;
    // Glyphs and other one-channel sprites, outer shadows with a blur and paths of one colour, each with the
    // vertex array and buffer of the pipeline that draws the rest of their kind: a software
    // rasterizer runs the code of every branch it leaves out.
    Pipeline m_mono_sprites, m_outer_shadows, m_solid_paths;
    // Meshes of rectangles whose rims fade in the shader: two triangles each, where an
    // outline fringe takes ten.
    Pipeline m_soft_meshes;
    FramePlan m_plan;
    std::vector<AtlasPage> m_pages;
    std::unordered_map<std::uint64_t, AtlasEntry> m_atlas;
    std::unordered_map<std::uint64_t, CachedMesh> m_mesh_cache;
    std::unordered_map<std::uint64_t, KeptGlow> m_kept_glows;
    unsigned m_blur_textures[2] { 0, 0 };
    unsigned m_blur_fbos[2] { 0, 0 };
    int m_blur_size[2][2] { { 0, 0 }, { 0, 0 } };
    std::vector<BlurChange> m_blur_changes;
    // Each blur's held areas on the target, of those made only in part.
    std::vector<std::vector<DeviceRect>> m_blur_held;
    std::vector<bool> m_hidden_quads; // of the area being drawn
    Bounds m_area; // the area being drawn (logical px), when only part of the frame is
    std::uint64_t m_frame { 0 };
    std::uint64_t m_repacks { 0 };
    std::vector<RenderTarget const*> m_frame_targets;
    int m_max_texture { 2048 };
    RenderStats m_stats;
    // A frame stopped part way, and where it goes on.
    struct Drawing {
        RenderTarget* target { nullptr };
        Size logical;
        float scale { 1 };
        Hsla clear_color;
        std::vector<DeviceRect> rects;
        size_t area { 0 };
        size_t batch { 0 };
    };
    std::optional<Drawing> m_drawing;
    int m_scissor[4] { 0, 0, 0, 0 }; // in the frame's GL coordinates
    int m_target_bottom { 0 };
    bool m_scissoring { false };
    // Whether what reaches `reach` can show in the area being drawn.
    bool shows(Bounds reach) const { return !m_scissoring || !reach.intersect(m_area).is_empty(); }
};

}
