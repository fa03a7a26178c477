#include "gui/renderer/gl_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <epoxy/gl.h>

#include "base/hash.h"
#include "base/log.h"
#include "gui/shaders/shaders.h"

namespace gui::render {

namespace {

constexpr int atlas_page_size = 2048;
constexpr int atlas_padding = 1;
// Atlas entries and mesh buffers not drawn for this many frames are let go.
constexpr std::uint64_t atlas_idle_frames = 600;
constexpr std::uint64_t mesh_idle_frames = 2;

// `a` grown to hold `b` too.
void join(DeviceRect& a, DeviceRect const& b)
{
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    a = { x0, y0, x1 - x0, y1 - y0 };
}

base::Result<unsigned> compile(GLenum kind, std::string const& source)
{
    unsigned shader = glCreateShader(kind);
    char const* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    int ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[4096];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        return base::err("shader does not compile: {}", log);
    }
    return shader;
}

base::Result<unsigned> link(char const* vs_body, char const* fs_body)
{
    std::string vs = std::string(shaders::common) + shaders::unit_corner + vs_body;
    std::string fs = std::string(shaders::common) + fs_body;
    unsigned v = TRY(compile(GL_VERTEX_SHADER, vs));
    auto f = compile(GL_FRAGMENT_SHADER, fs);
    if (!f) {
        glDeleteShader(v);
        return f.error_record();
    }
    unsigned program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, *f);
    glLinkProgram(program);
    glDeleteShader(v);
    glDeleteShader(*f);
    int ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[4096];
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glDeleteProgram(program);
        return base::err("shader does not link: {}", log);
    }
    return program;
}

// Points `count` consecutive vec4 attributes from `location` at instance records of `stride` bytes.
void instance_vec4s(int location, int count, size_t stride, size_t base_offset)
{
    for (int i = 0; i < count; ++i) {
        glEnableVertexAttribArray(location + i);
        glVertexAttribPointer(location + i, 4, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<void*>(base_offset + size_t(i) * 16));
        glVertexAttribDivisor(location + i, 1);
    }
}

// Into the buffer as it is: a frame is drawn only once the last is on screen, so nothing
// still reads it, and a new store each time cost the software driver an allocation cleared
// whole, every frame and every sprite batch.
template <class P>
void upload(P& pipeline, void const* data, size_t bytes)
{
    glBindBuffer(GL_ARRAY_BUFFER, pipeline.vbo);
    if (bytes > pipeline.vbo_bytes) {
        size_t grown = std::max(bytes, pipeline.vbo_bytes + pipeline.vbo_bytes / 2);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(grown), nullptr, GL_STREAM_DRAW);
        pipeline.vbo_bytes = grown;
    }
    if (bytes)
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), data);
}

}

std::vector<PixelArea> left_out(std::vector<PixelArea> const& drawn, std::vector<PixelArea> const& lost)
{
    auto bounds = [](PixelArea const& a) { return Bounds { { float(a.x), float(a.y) }, { float(a.width), float(a.height) } }; };
    std::vector<Bounds> apart;
    for (auto const& area : drawn)
        apart.push_back(bounds(area));
    for (auto const& area : lost)
        add_apart(apart, bounds(area));
    std::vector<PixelArea> out;
    for (size_t i = drawn.size(); i < apart.size(); ++i)
        out.push_back({ int(apart[i].left()), int(apart[i].top()), int(apart[i].size.width), int(apart[i].size.height) });
    return out;
}

namespace {

DeviceRect device_rect(Bounds b, float scale, int target_height)
{
    int x0 = int(std::floor(b.left() * scale)), x1 = int(std::ceil(b.right() * scale));
    int y0 = int(std::floor(b.top() * scale)), y1 = int(std::ceil(b.bottom() * scale));
    return { x0, target_height - y1, x1 - x0, y1 - y0 };
}

// The device pixels of `b` that lie on a target of `width` by `height`.
DeviceRect device_rect_on(Bounds b, float scale, int width, int height)
{
    auto rect = device_rect(b, scale, height);
    int x1 = std::min(rect.x + rect.w, width), y1 = std::min(rect.y + rect.h, height);
    rect.x = std::max(rect.x, 0);
    rect.y = std::max(rect.y, 0);
    rect.w = x1 - rect.x;
    rect.h = y1 - rect.y;
    return rect;
}

void ensure_texture(unsigned& texture, unsigned& fbo, int (&size)[2], int w, int h)
{
    if (!texture) {
        glGenTextures(1, &texture);
        glGenFramebuffers(1, &fbo);
    }
    if (size[0] >= w && size[1] >= h)
        return;
    size[0] = std::max(size[0], w);
    size[1] = std::max(size[1], h);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size[0], size[1], 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

}

RenderTarget::~RenderTarget() { release(); }

void RenderTarget::release()
{
    if (m_fbo)
        glDeleteFramebuffers(1, &m_fbo);
    if (m_texture)
        glDeleteTextures(1, &m_texture);
    m_fbo = m_texture = 0;
    m_width = m_height = 0;
    m_texture_width = m_texture_height = 0;
    m_held_width = m_held_height = 0;
    m_kept = false;
    m_stamps.clear();
    for (auto& kept : m_blurs) {
        glDeleteFramebuffers(1, &kept.fbo);
        glDeleteTextures(1, &kept.texture);
    }
    m_blurs.clear();
}

void RenderTarget::ensure(int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == m_width && height == m_height && m_fbo)
        return;
    // The frame lies at the top left of a texture that may be larger, so a new size within it
    // keeps the texture and the frame's pixels where they were: the next frame draws only
    // what changed and what the old size did not hold. A texture made afresh costs its
    // clearing and first writes, and a whole frame tens of milliseconds on a software rasterizer.
    m_held_width = std::min(m_held_width, width);
    m_held_height = std::min(m_held_height, height);
    if (m_fbo && width <= m_texture_width && height <= m_texture_height) {
        m_width = width;
        m_height = height;
        return;
    }
    unsigned old_fbo = m_fbo, old_texture = m_texture;
    int old_height = m_texture_height;
    bool keep = m_kept && old_fbo && s_copy_image;
    int w = std::min(width, m_width), h = std::min(height, m_height);
    m_texture_width = room_for(width, m_texture_width, m_least_width);
    m_texture_height = room_for(height, m_texture_height, m_least_height);
    m_width = width;
    m_height = height;
    m_kept = false;
    glGenFramebuffers(1, &m_fbo);
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    // Held as BGRA where rows are copied for the window, so reading them is a plain copy too.
    if (s_copy_rows)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_texture_width, m_texture_height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_texture_width, m_texture_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    // GL's coordinates stay as they are; the driver stores the rows top first, as the window's.
    if (s_copy_rows)
        glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    if (keep) {
        // The frame's top rows: the texture's first ones where rows are kept top first, else its last.
        int from = s_copy_rows ? 0 : old_height - h, to = s_copy_rows ? 0 : m_texture_height - h;
        glCopyImageSubData(old_texture, GL_TEXTURE_2D, 0, 0, from, 0, m_texture, GL_TEXTURE_2D, 0, 0, to, 0, w, h, 1);
        m_kept = true;
    }
    if (old_fbo) {
        glDeleteFramebuffers(1, &old_fbo);
        glDeleteTextures(1, &old_texture);
    }
}

CapturedImage RenderTarget::read_pixels() const
{
    CapturedImage image;
    image.width = m_width;
    image.height = m_height;
    image.rgba.resize(size_t(m_width) * size_t(m_height) * 4);
    if (!m_fbo)
        return image;
    std::vector<std::uint8_t> rows(image.rgba.size());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, bottom(), m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    size_t stride = size_t(m_width) * 4;
    for (int y = 0; y < m_height; ++y) {
        auto const* src = rows.data() + size_t(m_height - 1 - y) * stride;
        auto* dst = image.rgba.data() + size_t(y) * stride;
        for (size_t i = 0; i < stride; i += 4) {
            unsigned a = src[i + 3];
            for (int c = 0; c < 3; ++c)
                dst[i + c] = a == 0 ? 0 : a == 255 ? src[i + c] : std::uint8_t(std::min(255u, (src[i + c] * 255u + a / 2) / a));
            dst[i + 3] = std::uint8_t(a);
        }
    }
    return image;
}

PixelArea RenderTarget::present(int drawable_height) const { return present(drawable_height, { 0, 0, m_width, m_height }); }

PixelArea RenderTarget::present(int drawable_height, PixelArea area) const
{
    // The frame's top row goes to the window's top row.
    int shift = drawable_height - m_height;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    int x1 = area.x + area.width, y1 = area.y + area.height;
    glBlitFramebuffer(area.x, area.y + bottom(), x1, y1 + bottom(), area.x, area.y + shift, x1, y1 + shift, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return { area.x, area.y + shift, area.width, area.height };
}

void RenderTarget::read_bgra(PixelArea area, std::uint8_t* out, size_t stride) const
{
    if (!m_fbo || area.is_empty())
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Where the driver can turn the rows round itself, they go straight to `out`: a second
    // copy of a whole frame is milliseconds of the frame's time.
    if (s_pack_invert && stride % 4 == 0) {
        glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(stride / 4));
        glReadPixels(area.x, area.y + bottom(), area.width, area.height, GL_BGRA, GL_UNSIGNED_BYTE, out);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
        return;
    }
    size_t row = size_t(area.width) * 4;
    auto* rows = m_rows.at_least(row * size_t(area.height));
    glReadPixels(area.x, area.y + bottom(), area.width, area.height, GL_BGRA, GL_UNSIGNED_BYTE, rows);
    // GL's rows go bottom up.
    for (int y = 0; y < area.height; ++y)
        std::memcpy(out + size_t(y) * stride, rows + size_t(area.height - 1 - y) * row, row);
}

base::Result<std::unique_ptr<GlRenderer>> GlRenderer::create()
{
    std::unique_ptr<GlRenderer> renderer(new GlRenderer());
    TRY_VOID(renderer->init());
    return renderer;
}

base::Status GlRenderer::init()
{
    if (epoxy_gl_version() < 33)
        return base::err("OpenGL 3.3 is needed, the context offers {}.{}", epoxy_gl_version() / 10, epoxy_gl_version() % 10);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_max_texture);
    auto const* driver = reinterpret_cast<char const*>(glGetString(GL_RENDERER));
    std::string_view name = driver ? driver : "";
    m_software = name.find("llvmpipe") != std::string_view::npos || name.find("softpipe") != std::string_view::npos;
    RenderTarget::s_copy_rows = m_software && epoxy_gl_version() >= 43 && epoxy_has_gl_extension("GL_MESA_framebuffer_flip_y");
    RenderTarget::s_copy_image = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_copy_image");
    RenderTarget::s_pack_invert = epoxy_has_gl_extension("GL_MESA_pack_invert");

    struct Spec {
        Pipeline* pipeline;
        char const* vs;
        char const* fs;
        std::vector<char const*> uniforms;
    };
    Spec specs[] = {
        { &m_quads, shaders::quad_vs, shaders::quad_fs, {} },
        { &m_shadows, shaders::shadow_vs, shaders::shadow_fs, {} },
        { &m_paths, shaders::path_vs, shaders::path_fs, {} },
        { &m_sprites, shaders::sprite_vs, shaders::sprite_fs, { "u_atlas", "u_atlas_size" } },
        { &m_meshes, shaders::mesh_vs, shaders::mesh_fs, { "u_row0", "u_row1", "u_opacity", "u_mask" } },
        { &m_blur, shaders::blur_vs, shaders::blur_fs, { "u_source", "u_radius", "u_step", "u_last", "u_weights" } },
        { &m_backdrop, shaders::backdrop_vs, shaders::backdrop_fs, { "u_source", "u_area", "u_bounds", "u_uv_scale", "u_radii", "u_mask", "u_fade" } },
        { &m_band, shaders::backdrop_vs, shaders::band_fs, { "u_source", "u_area", "u_bounds", "u_below", "u_texels", "u_fade" } },
        { &m_kept, shaders::kept_vs, shaders::kept_fs, { "u_source", "u_offset", "u_area", "u_opacity" } },
    };
    for (auto& spec : specs) {
        auto& p = *spec.pipeline;
        p.vs = spec.vs;
        p.fs = spec.fs;
        p.uniform_names = spec.uniforms;
        glGenVertexArrays(1, &p.vao);
        glGenBuffers(1, &p.vbo);
    }
    static std::string const border_quad_fs = std::string("#define BORDER_FILL\n") + shaders::quad_fs;
    static std::string const plain_quad_fs = std::string("#define PLAIN_FILL\n") + shaders::quad_fs;
    static std::string const flat_quad_fs = std::string("#define FLAT_FILL\n") + shaders::quad_fs;
    static std::string const mono_sprite_fs = std::string("#define MONOCHROME\n") + shaders::sprite_fs;
    static std::string const outer_shadow_fs = std::string("#define BLURRED_OUTER\n") + shaders::shadow_fs;
    static std::string const solid_path_fs = std::string("#define SOLID_FILL\n") + shaders::path_fs;
    std::tuple<Pipeline*, Pipeline*, std::string const*> variants[] = { { &m_border_quads, &m_quads, &border_quad_fs },
        { &m_plain_quads, &m_quads, &plain_quad_fs }, { &m_flat_quads, &m_quads, &flat_quad_fs },
        { &m_mono_sprites, &m_sprites, &mono_sprite_fs }, { &m_outer_shadows, &m_shadows, &outer_shadow_fs }, { &m_solid_paths, &m_paths, &solid_path_fs } };
    for (auto [variant, of, fs] : variants) {
        variant->vs = of->vs;
        variant->fs = fs->c_str();
        variant->uniform_names = of->uniform_names;
        variant->vao = of->vao;
        variant->vbo = of->vbo;
    }
    static std::string const soft_mesh_vs = std::string("#define SOFT_RECTS\n") + shaders::mesh_vs;
    static std::string const soft_mesh_fs = std::string("#define SOFT_RECTS\n") + shaders::mesh_fs;
    m_soft_meshes.vs = soft_mesh_vs.c_str();
    m_soft_meshes.fs = soft_mesh_fs.c_str();
    m_soft_meshes.uniform_names = m_meshes.uniform_names;
    for (size_t i = 0; i < std::size(m_fixed_blurs); ++i) {
        m_fixed_blur_fs[i] = "#define BLUR_RADIUS " + std::to_string(kFixedBlurRadii[i]) + "\n" + shaders::blur_fs;
        auto& p = m_fixed_blurs[i];
        p.vs = m_blur.vs;
        p.fs = m_fixed_blur_fs[i].c_str();
        p.uniform_names = m_blur.uniform_names;
        m_frame_blur_fs[i] = "#define FROM_FRAME\n" + m_fixed_blur_fs[i];
        auto& f = m_frame_blurs[i];
        f.vs = m_blur.vs;
        f.fs = m_frame_blur_fs[i].c_str();
        f.uniform_names = m_blur.uniform_names;
        f.uniform_names.insert(f.uniform_names.end(), { "u_origin", "u_rows" });
    }
    for (size_t i = 0; i < std::size(m_shrinks); ++i) {
        m_shrink_fs[i] = "#define SHRINK " + std::to_string(kShrinks[i]) + "\n" + shaders::shrink_fs;
        auto& p = m_shrinks[i];
        p.vs = m_blur.vs;
        p.fs = m_shrink_fs[i].c_str();
        p.uniform_names = { "u_source", "u_origin", "u_last", "u_rows", "u_span" };
    }
    // What nearly every frame draws is linked now, so a driver that cannot fails the start;
    // gradients, inset shadows, pictures, meshes, blurs and kept glows are linked when first
    // drawn, or while the loop waits once a frame is out.
    for (auto* p : { &m_border_quads, &m_plain_quads, &m_flat_quads, &m_outer_shadows, &m_solid_paths, &m_mono_sprites })
        TRY_VOID(link_pipeline(*p));
    return {};
}

base::Status GlRenderer::link_pipeline(Pipeline& p)
{
    p.program = TRY(link(p.vs, p.fs));
    p.viewport = glGetUniformLocation(p.program, "u_viewport");
    p.scale = glGetUniformLocation(p.program, "u_scale");
    for (size_t i = 0; i < p.uniform_names.size(); ++i)
        p.uniforms[i] = glGetUniformLocation(p.program, p.uniform_names[i]);
    return {};
}

bool GlRenderer::ready(Pipeline& p)
{
    if (p.program)
        return true;
    // Told once: a program that did not link is not tried again.
    if (!p.vs)
        return false;
    if (auto linked = link_pipeline(p); linked.is_error()) {
        base::log("renderer", linked.error());
        p.vs = nullptr;
        return false;
    }
    return true;
}

bool GlRenderer::link_ahead()
{
    Pipeline* order[] = { &m_quads, &m_shadows, &m_sprites, &m_paths, &m_frame_blurs[1], &m_fixed_blurs[1], &m_backdrop, &m_band, &m_frame_blurs[0], &m_fixed_blurs[0],
        &m_frame_blurs[2], &m_fixed_blurs[2], &m_frame_blurs[3], &m_fixed_blurs[3], &m_shrinks[1], &m_fixed_blurs[4], &m_shrinks[2], &m_frame_blurs[4], &m_blur,
        &m_kept, &m_meshes, &m_soft_meshes, &m_shrinks[0] };
    for (auto* p : order)
        if (!p->program && p->vs) {
            ready(*p);
            return true;
        }
    return false;
}

void GlRenderer::warm_up()
{
    Scene scene;
    Hsla grey { 0, 0, 0.5f, 1 };
    // Large enough for a flat middle.
    Bounds box { { 8, 8 }, { 100, 100 } };
    auto round = Corners<float>::all(8);
    // A bordered and a plain box, each a rim around a flat middle, and a gradient's box.
    scene.push(Quad { box, {}, Background(grey), grey.with_alpha(0.5f), Edges<float>::all(1), round });
    scene.push(Quad { box, {}, Background(grey), {}, {}, round });
    scene.push(Quad { box, {}, linear_gradient(90, { grey, 0 }, { grey.with_alpha(0), 1 }), {}, {}, round });
    // A soft shadow outside a box and one inside it.
    scene.push(Shadow { box, {}, round, grey, 4, false, {} });
    scene.push(Shadow { box, {}, round, grey, 4, true, box });
    PathBuilder path;
    path.move_to({ 8, 8 });
    path.line_to({ 40, 12 });
    path.line_to({ 20, 40 });
    path.close();
    scene.push(path.fill(Background(grey)));
    auto mask = std::make_shared<RasterImage>();
    mask->id = RasterImage::next_id();
    mask->width = mask->height = 4;
    mask->pixels.assign(16, 255);
    scene.push(MonochromeSprite { { { 4, 4 }, { 4, 4 } }, {}, grey, mask, {} });
    RenderTarget target;
    draw(scene, target, { 128, 128 }, 1, grey);
    target.release();
    // No window's round of frames holds the target that is gone.
    m_frame_targets.clear();
}

GlRenderer::~GlRenderer()
{
    for (auto* p : { &m_quads, &m_shadows, &m_paths, &m_sprites, &m_meshes, &m_blur, &m_backdrop, &m_band, &m_kept }) {
        glDeleteProgram(p->program);
        glDeleteVertexArrays(1, &p->vao);
        glDeleteBuffers(1, &p->vbo);
    }
    for (auto* p : { &m_border_quads, &m_plain_quads, &m_flat_quads, &m_mono_sprites, &m_outer_shadows, &m_solid_paths, &m_soft_meshes })
        glDeleteProgram(p->program);
    for (auto& p : m_fixed_blurs)
        glDeleteProgram(p.program);
    for (auto& p : m_frame_blurs)
        glDeleteProgram(p.program);
    for (auto& p : m_shrinks)
        glDeleteProgram(p.program);
    for (auto& page : m_pages)
        glDeleteTextures(1, &page.texture);
    for (auto& [id, mesh] : m_mesh_cache) {
        glDeleteVertexArrays(1, &mesh.vao);
        glDeleteBuffers(1, &mesh.vbo);
        glDeleteBuffers(1, &mesh.ibo);
    }
    glDeleteTextures(2, m_blur_textures);
    glDeleteFramebuffers(2, m_blur_fbos);
    for (auto& [key, glow] : m_kept_glows) {
        glDeleteFramebuffers(1, &glow.fbo);
        glDeleteTextures(1, &glow.texture);
    }
}

bool GlRenderer::switch_to(Pipeline& p, Pipeline*& in_use, Size logical, float scale)
{
    if (&p == in_use)
        return true;
    if (!ready(p))
        return false;
    set_common(p, logical, scale);
    in_use = &p;
    return true;
}

void GlRenderer::set_common(Pipeline const& p, Size logical, float scale)
{
    glUseProgram(p.program);
    glUniform2f(p.viewport, logical.width, logical.height);
    glUniform1f(p.scale, scale);
    glBindVertexArray(p.vao);
}

void GlRenderer::draw(Scene const& scene, RenderTarget& target, Size logical, float scale, Hsla clear_color)
{
    if (!begin(scene, target, logical, scale, clear_color))
        finish();
}

bool GlRenderer::begin(Scene const& scene, RenderTarget& target, Size logical, float scale, Hsla clear_color)
{
    // One frame at a time: the plan is the renderer's.
    finish();
    // A frame is a round in which each window draws once, so several windows keep
    // each other's atlas entries and meshes alive.
    if (std::find(m_frame_targets.begin(), m_frame_targets.end(), &target) != m_frame_targets.end() || m_frame == 0) {
        ++m_frame;
        m_frame_targets.clear();
    }
    m_frame_targets.push_back(&target);
    m_stats = {};
    int width = int(std::lround(logical.width * scale)), height = int(std::lround(logical.height * scale));
    target.m_least_width = std::min(target.m_least_width, m_max_texture);
    target.m_least_height = std::min(target.m_least_height, m_max_texture);
    target.ensure(width, height);
    m_plan.build(scene, logical, scale);
    m_stats.batches = m_plan.batches.size();

    // Only what changed since the kept frame is drawn again, each changed area on its own.
    bool whole = !target.m_kept || target.m_scale != scale || !(target.m_clear == clear_color);
    // After a new size, what the kept frame does not hold is drawn too; a blur that reads
    // past what it holds reads what it did not read before.
    Bounds held { { 0, 0 }, { float(target.m_held_width) / scale, float(target.m_held_height) / scale } };
    bool grown = target.m_held_width < width || target.m_held_height < height;
    for (size_t i = 0; grown && i < m_plan.blurs.size() && !whole; ++i)
        whole = m_plan.blur_reads[i].right() > held.right() || m_plan.blur_reads[i].bottom() > held.bottom();
    std::vector<DeviceRect> rects;
    std::vector<Bounds> damage;
    if (!whole) {
        damage = frame_damage(target.m_stamps, m_plan.stamps, &m_blur_changes);
        if (grown)
            subtract({ { 0, 0 }, logical }, held, damage);
        // The damage leaves out what a blur not made whole reads, so it needs its kept result.
        for (size_t i = 0; i < m_plan.blurs.size() && !whole; ++i)
            whole = m_blur_changes[i].kind != BlurChange::Kind::Whole
                && (i >= target.m_blurs.size() || !target.m_blurs[i].valid || target.m_blurs[i].digest != m_plan.blur_digests[i]);
    }
    m_blur_held.assign(m_plan.blurs.size(), {});
    if (!whole) {
        auto on_target = [&](Bounds area) { return device_rect_on(area, scale, target.width(), target.height()); };
        for (auto const& area : damage)
            if (auto rect = on_target(area); rect.w > 0 && rect.h > 0)
                rects.push_back(rect);
        // Rounded out to whole pixels, areas may meet. Those that hold what a stale blur is
        // made from are joined when they meet, and take in whole any such held area they reach
        // into, so a blur is made from what is all drawn afresh; they go first, and the others
        // leave out what an earlier area draws, so no pixel is drawn twice.
        std::vector<DeviceRect> stale_rects;
        for (size_t i = 0; i < m_plan.blurs.size(); ++i) {
            for (auto const& held : m_blur_changes[i].held) {
                auto rect = on_target(held);
                if (rect.w <= 0 || rect.h <= 0)
                    continue;
                stale_rects.push_back(rect);
                if (m_blur_changes[i].kind == BlurChange::Kind::Part)
                    m_blur_held[i].push_back(rect);
            }
        }
        auto meet = [](DeviceRect const& a, DeviceRect const& b) { return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h; };
        auto holds = [](DeviceRect const& a, DeviceRect const& b) { return b.x >= a.x && b.y >= a.y && b.x + b.w <= a.x + a.w && b.y + b.h <= a.y + a.h; };
        std::vector<DeviceRect> holders, others;
        for (auto const& r : rects)
            (std::any_of(stale_rects.begin(), stale_rects.end(), [&](DeviceRect const& b) { return holds(r, b); }) ? holders : others).push_back(r);
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t i = 0; i < holders.size() && !merged; ++i) {
                for (auto const& b : stale_rects)
                    if (meet(holders[i], b) && !holds(holders[i], b))
                        join(holders[i], b), merged = true;
                for (size_t j = i + 1; j < holders.size() && !merged; ++j) {
                    if (meet(holders[i], holders[j])) {
                        join(holders[i], holders[j]);
                        holders.erase(holders.begin() + std::ptrdiff_t(j));
                        merged = true;
                    }
                }
            }
        }
        // In whole device pixels, so the pieces stay on them.
        auto as_bounds = [](DeviceRect const& r) { return Bounds { { float(r.x), float(r.y) }, { float(r.w), float(r.h) } }; };
        std::vector<Bounds> apart, rest;
        for (auto const& r : holders)
            apart.push_back(as_bounds(r));
        // Rounding out makes areas that lay apart overlap by a pixel, and cut apart they leave
        // slivers a pixel high, each drawing the whole plan again: those worth one are joined first.
        for (auto const& r : others)
            rest.push_back(as_bounds(r));
        merge_areas(rest);
        for (auto const& r : rest)
            add_apart(apart, r);
        join_pieces(apart, holders.size());
        rects.clear();
        for (auto const& piece : apart)
            rects.push_back({ int(piece.left()), int(piece.top()), int(piece.size.width), int(piece.size.height) });
        if (rects.empty()) {
            finish_frame(target);
            return true;
        }
        whole = rects.size() == 1 && rects[0].w == target.width() && rects[0].h == target.height();
    }
    if (whole) {
        rects = { DeviceRect { 0, 0, target.width(), target.height() } };
        m_blur_changes.assign(m_plan.blurs.size(), { BlurChange::Kind::Whole, {} });
        m_blur_held.assign(m_plan.blurs.size(), {});
    }
    // A blur made whole drops its kept result: it is made again where an area needs it.
    for (size_t i = m_plan.blurs.size(); i < target.m_blurs.size(); ++i) {
        glDeleteFramebuffers(1, &target.m_blurs[i].fbo);
        glDeleteTextures(1, &target.m_blurs[i].texture);
    }
    target.m_blurs.resize(m_plan.blurs.size());
    for (size_t i = 0; i < target.m_blurs.size(); ++i)
        if (i >= m_blur_changes.size() || m_blur_changes[i].kind == BlurChange::Kind::Whole || target.m_blurs[i].digest != m_plan.blur_digests[i])
            target.m_blurs[i].valid = false;
    plan_stacking(logical, scale, target.height());
    m_stats.full_frame = whole;
    int x0 = target.width(), y0 = target.height(), x1 = 0, y1 = 0;
    for (auto const& r : rects) {
        m_stats.pixels_drawn += size_t(r.w) * size_t(r.h);
        m_stats.areas.push_back({ r.x, r.y, r.w, r.h });
        x0 = std::min(x0, r.x), y0 = std::min(y0, r.y), x1 = std::max(x1, r.x + r.w), y1 = std::max(y1, r.y + r.h);
    }
    m_stats.drawn = { x0, y0, x1 - x0, y1 - y0 };
    m_scissoring = !whole;
    // New glyphs and images go into the atlas before anything is drawn: a software renderer
    // writes into a texture the frame has drawn from only after finishing what it has drawn.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto const* raster : m_plan.sprite_rasters)
        (void)atlas_entry(*raster);

    upload(m_quads, m_plan.quads.data(), m_plan.quads.size() * sizeof(QuadInstance));
    upload(m_shadows, m_plan.shadows.data(), m_plan.shadows.size() * sizeof(ShadowInstance));
    upload(m_paths, m_plan.path_vertices.data(), m_plan.path_vertices.size() * sizeof(PathVertex));
    m_drawing = Drawing { &target, logical, scale, clear_color, std::move(rects) };
    return go_on(true);
}

bool GlRenderer::resume() { return !m_drawing || go_on(true); }

void GlRenderer::finish()
{
    if (m_drawing)
        go_on(false);
}

bool GlRenderer::go_on(bool may_stop)
{
    auto& d = *m_drawing;
    auto& target = *d.target;
    // Whatever ran on the context since the frame stopped has left its own state.
    use_target(target);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    Rgba clear = to_rgba(d.clear_color);
    // Every area draws the whole plan clipped to it, less the quads that show nothing there.
    for (; d.area < d.rects.size(); ++d.area, d.batch = 0) {
        auto const& r = d.rects[d.area];
        m_scissor[0] = r.x, m_scissor[1] = r.y, m_scissor[2] = r.w, m_scissor[3] = r.h;
        Bounds area { { float(r.x) / d.scale, float(target.height() - r.y - r.h) / d.scale }, { float(r.w) / d.scale, float(r.h) / d.scale } };
        bool covered = hidden_quads(m_plan, area, m_hidden_quads);
        m_area = area;
        set_scissor(true);
        // Cleared only where something shows through: a whole frame's clear costs a software
        // rasterizer as much as its window's background does.
        if (d.batch == 0 && !covered) {
            // A glow made afresh clears its own texture to nothing.
            glClearColor(clear.r * clear.a, clear.g * clear.a, clear.b * clear.a, clear.a);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        d.batch = draw_plan(target, d.logical, d.scale, d.batch, may_stop);
        if (d.batch < m_plan.batches.size())
            return false;
    }
    set_scissor(false);
    target.m_kept = true;
    target.m_held_width = target.width();
    target.m_held_height = target.height();
    target.m_scale = d.scale;
    target.m_clear = d.clear_color;
    m_drawing.reset();
    finish_frame(target);
    return true;
}

size_t GlRenderer::draw_plan(RenderTarget& target, Size logical, float scale, size_t from, bool may_stop)
{
    for (size_t i = from; i < m_plan.batches.size(); ++i) {
        auto const& batch = m_plan.batches[i];
        // A blur made afresh reads what lies under it, and the driver would finish drawing
        // that first while the caller waits: stop, and go on once those pixels are done. The
        // batch gone on from is the blur itself.
        if (batch.kind == BatchKind::BackdropBlur && may_stop && i != from && makes_blur(batch.first, target, logical, scale))
            return i;
        switch (batch.kind) {
        case BatchKind::Quads:
            draw_quads(batch, logical, scale);
            break;
        case BatchKind::Shadows:
            draw_shadows(batch, target, logical, scale);
            break;
        case BatchKind::Paths:
            draw_paths(batch, logical, scale);
            break;
        case BatchKind::MonochromeSprites:
        case BatchKind::PolychromeSprites:
            draw_sprites(batch, logical, scale);
            break;
        case BatchKind::Mesh:
            if (shows(m_plan.mesh_reach[batch.first]))
                draw_mesh(batch.first, logical, scale);
            break;
        case BatchKind::BackdropBlur:
            draw_backdrop(batch.first, target, logical, scale);
            use_target(target);
            break;
        }
    }
    return m_plan.batches.size();
}

void GlRenderer::use_target(RenderTarget const& target)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target.m_fbo);
    glViewport(0, target.bottom(), target.width(), target.height());
    m_target_bottom = target.bottom();
}

void GlRenderer::set_scissor(bool on)
{
    // A whole frame's area is the frame, which may be less than its texture.
    if (on) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(m_scissor[0], m_scissor[1] + m_target_bottom, m_scissor[2], m_scissor[3]);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

void GlRenderer::finish_frame(RenderTarget& target)
{
    // A mesh the frame holds stays uploaded while no changed area reaches it.
    for (auto const* mesh : m_plan.meshes)
        if (auto kept = m_mesh_cache.find(mesh->mesh->id()); kept != m_mesh_cache.end())
            kept->second.last_used = m_frame;
    std::swap(target.m_stamps, m_plan.stamps);
    glBindVertexArray(0);
    collect_garbage();
    m_stats.cached_meshes = m_mesh_cache.size();
    m_stats.atlas_entries = m_atlas.size();
}

// Runs of the quads that show in the area, so no pixel is shaded for a quad drawn over.
namespace {

// An outer shadow with a blur: the shader without the inset's and the sharp edge's code.
bool blurred_outer(ShadowInstance const& s) { return s.params[0] > 0 && s.params[1] < 0.5f; }

}

void GlRenderer::draw_quads(Batch const& b, Size logical, float scale)
{
    Pipeline* pipelines[] = { &m_quads, &m_border_quads, &m_plain_quads, &m_flat_quads };
    Pipeline* in_use = nullptr;
    size_t end = b.first + b.count;
    for (size_t start = b.first; start < end;) {
        if (m_hidden_quads[start]) {
            ++start;
            continue;
        }
        // A run of quads that one shader draws.
        auto run = m_plan.quad_shader[start];
        size_t stop = start + 1;
        while (stop < end && !m_hidden_quads[stop] && m_plan.quad_shader[stop] == run)
            ++stop;
        if (!switch_to(*pipelines[size_t(run)], in_use, logical, scale)) {
            start = stop;
            continue;
        }
        glBindBuffer(GL_ARRAY_BUFFER, m_quads.vbo);
        instance_vec4s(0, 10, sizeof(QuadInstance), start * sizeof(QuadInstance));
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(stop - start));
        counted(4 * (stop - start));
        start = stop;
    }
}

// Runs of shadows drawn afresh, and each wide glow from what is kept of it.
void GlRenderer::draw_shadows(Batch const& b, RenderTarget& target, Size logical, float scale)
{
    Pipeline* in_use = nullptr;
    size_t end = b.first + b.count;
    for (size_t start = b.first; start < end;) {
        if (m_plan.shadow_kept[start]) {
            // A glow drawn from what is kept of it puts its own programs in use.
            if (shows(m_plan.shadow_area[start]))
                draw_kept_glow(start, target, logical, scale), in_use = nullptr;
            ++start;
            continue;
        }
        // Those that show in the area: each is 48 vertices shaded on this thread.
        if (!shows(m_plan.shadow_area[start])) {
            ++start;
            continue;
        }
        bool outer = blurred_outer(m_plan.shadows[start]);
        size_t stop = start + 1;
        while (stop < end && !m_plan.shadow_kept[stop] && shows(m_plan.shadow_area[stop]) && blurred_outer(m_plan.shadows[stop]) == outer)
            ++stop;
        if (!switch_to(outer ? m_outer_shadows : m_shadows, in_use, logical, scale)) {
            start = stop;
            continue;
        }
        glBindBuffer(GL_ARRAY_BUFFER, m_shadows.vbo);
        instance_vec4s(0, 8, sizeof(ShadowInstance), start * sizeof(ShadowInstance));
        glDrawArraysInstanced(GL_TRIANGLES, 0, 48, GLsizei(stop - start));
        counted(48 * (stop - start));
        start = stop;
    }
}

void GlRenderer::draw_kept_glow(size_t index, RenderTarget& target, Size logical, float scale)
{
    auto& shadows = blurred_outer(m_plan.shadows[index]) ? m_outer_shadows : m_shadows;
    if (!ready(m_kept) || !ready(shadows))
        return;
    Bounds area = m_plan.shadow_area[index];
    auto rect = device_rect_on(area, scale, target.width(), target.height());
    if (rect.w <= 0 || rect.h <= 0)
        return;
    // The same glow at the same pixels of a target of the same height and scale.
    std::uint64_t key = base::splitmix64_mix(m_plan.shadow_kept[index] ^ base::splitmix64_mix(std::uint64_t(target.width()) << 32 | std::uint64_t(target.height())));
    auto [it, made] = m_kept_glows.try_emplace(key);
    auto& kept = it->second;
    kept.last_used = m_frame;
    if (made) {
        kept.x = rect.x, kept.y = rect.y, kept.w = rect.w, kept.h = rect.h;
        glGenTextures(1, &kept.texture);
        glBindTexture(GL_TEXTURE_2D, kept.texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, rect.w, rect.h, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &kept.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, kept.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, kept.texture, 0);
        // Drawn by the shadow shader whole, each texel where its pixel lies in the target.
        set_scissor(false);
        glDisable(GL_BLEND);
        glViewport(-rect.x, -rect.y, target.width(), target.height());
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        set_common(shadows, logical, scale);
        glBindBuffer(GL_ARRAY_BUFFER, m_shadows.vbo);
        instance_vec4s(0, 8, sizeof(ShadowInstance), index * sizeof(ShadowInstance));
        glDrawArraysInstanced(GL_TRIANGLES, 0, 48, 1);
        counted(48);
        glEnable(GL_BLEND);
        use_target(target);
        set_scissor(true);
    }
    set_common(m_kept, logical, scale);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, kept.texture);
    glUniform1i(m_kept.uniforms[0], 0);
    glUniform2i(m_kept.uniforms[1], kept.x, kept.y + target.bottom());
    glUniform4f(m_kept.uniforms[2], area.origin.x, area.origin.y, area.size.width, area.size.height);
    glUniform1f(m_kept.uniforms[3], m_plan.shadow_alpha[index]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    counted(4);
}

void GlRenderer::draw_paths(Batch const& b, Size logical, float scale)
{
    glBindVertexArray(m_paths.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_paths.vbo);
    size_t stride = sizeof(PathVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<void*>(offsetof(PathVertex, pos)));
    for (int i = 0; i < 5; ++i) {
        glEnableVertexAttribArray(1 + i);
        glVertexAttribPointer(1 + i, 4, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<void*>(offsetof(PathVertex, bounds) + size_t(i) * 16));
    }
    glEnableVertexAttribArray(6);
    glVertexAttribPointer(6, 1, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<void*>(offsetof(PathVertex, space)));
    glEnableVertexAttribArray(7);
    glVertexAttribPointer(7, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<void*>(offsetof(PathVertex, normal)));
    glEnableVertexAttribArray(8);
    glVertexAttribPointer(8, 1, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<void*>(offsetof(PathVertex, coverage)));
    // Only the paths that reach the area, in runs of one shader: their vertices are shaded on
    // this thread. A panel's outline reaches across the panel, but its pixels lie along its sides.
    auto path_shows = [&](FramePlan::PathRange const& r) {
        if (!shows(r.reach))
            return false;
        auto const& pieces = m_plan.stamps[r.stamp].pieces;
        return pieces.empty() || std::any_of(pieces.begin(), pieces.end(), [&](Bounds piece) { return shows(piece); });
    };
    Pipeline* in_use = nullptr;
    size_t end = b.first + b.count;
    auto range = std::lower_bound(m_plan.path_ranges.begin(), m_plan.path_ranges.end(), b.first, [](auto const& r, size_t at) { return r.first < at; });
    while (range != m_plan.path_ranges.end() && range->first < end) {
        if (!path_shows(*range)) {
            ++range;
            continue;
        }
        bool solid = range->solid;
        size_t first = range->first, count = 0;
        while (range != m_plan.path_ranges.end() && range->first < end && path_shows(*range) && range->solid == solid)
            count += range->count, ++range;
        if (!switch_to(solid ? m_solid_paths : m_paths, in_use, logical, scale))
            continue;
        glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(count));
        counted(count);
    }
}

void GlRenderer::draw_sprites(Batch const& b, Size logical, float scale)
{
    // Fill in atlas positions, then draw runs that share a page.
    std::vector<int> pages(b.count);
    auto repacks = m_repacks;
    for (size_t i = 0; i < b.count; ++i) {
        if (m_repacks != repacks) {
            // The atlas was laid out again: positions taken so far moved.
            repacks = m_repacks;
            i = size_t(-1);
            continue;
        }
        auto& sprite = m_plan.sprites[b.first + i];
        auto const* entry = atlas_entry(*m_plan.sprite_rasters[b.first + i]);
        if (!entry) {
            pages[i] = -1;
            sprite.color[3] = 0;
            sprite.params[0] = 0;
            continue;
        }
        pages[i] = entry->page;
        sprite.uv[0] = float(entry->x), sprite.uv[1] = float(entry->y), sprite.uv[2] = float(entry->w), sprite.uv[3] = float(entry->h);
    }
    auto& pipeline = b.kind == BatchKind::MonochromeSprites ? m_mono_sprites : m_sprites;
    if (!ready(pipeline))
        return;
    set_common(pipeline, logical, scale);
    upload(m_sprites, m_plan.sprites.data() + b.first, b.count * sizeof(SpriteInstance));
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(pipeline.uniforms[0], 0);
    int atlas_size = pipeline.uniforms[1];
    // Runs that share a page and reach the area.
    std::vector<bool> shown(b.count);
    for (size_t i = 0; i < b.count; ++i)
        shown[i] = pages[i] >= 0 && shows(m_plan.sprite_reach[b.first + i]);
    size_t start = 0;
    while (start < b.count) {
        size_t end = start + 1;
        while (end < b.count && pages[end] == pages[start] && shown[end] == shown[start])
            ++end;
        if (shown[start]) {
            auto const& page = m_pages[size_t(pages[start])];
            glBindTexture(GL_TEXTURE_2D, page.texture);
            glUniform2f(atlas_size, float(page.size), float(page.size));
            instance_vec4s(0, 8, sizeof(SpriteInstance), start * sizeof(SpriteInstance));
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(end - start));
            counted(4 * (end - start));
        }
        start = end;
    }
}

namespace {

// A mesh's colours as premultiplied RGBA: neighbouring vertices mostly share one (four
// corners of a rectangle), which is then converted once.
struct Premultiplied {
    Hsla last_in {};
    Rgba last_out {};
    bool have_last { false };

    Rgba operator()(Hsla c)
    {
        if (!have_last || c != last_in) {
            Rgba r = to_rgba(c);
            last_in = c, last_out = { r.r * r.a, r.g * r.a, r.b * r.a, r.a }, have_last = true;
        }
        return last_out;
    }
};

// Fills the bound array buffer with `floats` floats that `write` puts straight into it, or
// through a copy where the buffer cannot be mapped.
template<typename Write>
void fill_array_buffer(size_t floats, Write&& write)
{
    auto bytes = GLsizeiptr(floats * sizeof(float));
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STATIC_DRAW);
    if (auto* mapped = static_cast<float*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT))) {
        write(mapped);
        glUnmapBuffer(GL_ARRAY_BUFFER);
    } else {
        std::vector<float> vertices(floats);
        write(vertices.data());
        glBufferData(GL_ARRAY_BUFFER, bytes, vertices.data(), GL_STATIC_DRAW);
    }
}

}

// Colours become premultiplied RGBA once, when the mesh first shows; the outline fringe (its
// antialiasing) goes after the mesh's own vertices. The vertices are written straight into
// the buffer: a meadow's ground is 200,000 of them, and every copy costs the frame.
void GlRenderer::upload_mesh(MeshData const& mesh, std::vector<MeshRun> const& runs, CachedMesh& cached)
{
    if (mesh.edges() == MeshEdges::SoftRects) {
        upload_soft_rects(mesh, runs, cached);
        return;
    }
    std::vector<FringeVertex> fringe;
    if (mesh.edges() == MeshEdges::Smooth)
        fringe = outline_fringe(mesh.vertices(), &mesh.indices());
    auto const& points = mesh.vertices();
    auto const& hsla = mesh.colors();
    // A fringe's corner on the shape's own edge is its triangle's vertex, and the outer corner
    // two sides of the outline push out alike is one vertex: a software rasterizer shades each
    // vertex of a call once, so a thin stroke's fringe costs 4 of them, not 24.
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> fringe_index(fringe.size());
    std::vector<std::uint32_t> outer_of(fringe.empty() ? 0 : points.size(), kNone);
    std::vector<std::uint32_t> outers; // the fringe vertex each added vertex is
    for (size_t i = 0; i < fringe.size(); ++i) {
        auto const& f = fringe[i];
        if (f.coverage == 1 && f.normal == Point {} && f.pos == points[f.source]) {
            fringe_index[i] = f.source;
            continue;
        }
        auto& last = outer_of[f.source];
        if (last != kNone) {
            auto const& o = fringe[outers[last - points.size()]];
            if (o.pos == f.pos && o.normal == f.normal && o.coverage == f.coverage) {
                fringe_index[i] = last;
                continue;
            }
        }
        last = std::uint32_t(points.size() + outers.size());
        fringe_index[i] = last;
        outers.push_back(std::uint32_t(i));
    }
    size_t count = points.size() + outers.size();
    Premultiplied premultiplied;
    auto write = [&](float* out) {
        for (size_t i = 0; i < points.size(); ++i, out += 8) {
            Rgba c = premultiplied(hsla[i]);
            out[0] = points[i].x, out[1] = points[i].y;
            out[2] = c.r, out[3] = c.g, out[4] = c.b, out[5] = c.a;
            out[6] = 0, out[7] = 0;
        }
        for (auto at : outers) {
            auto const& f = fringe[at];
            Rgba c = premultiplied(hsla[f.source]);
            float k = f.coverage;
            out[0] = f.pos.x, out[1] = f.pos.y;
            out[2] = c.r * k, out[3] = c.g * k, out[4] = c.b * k, out[5] = c.a * k;
            out[6] = f.normal.x, out[7] = f.normal.y;
            out += 8;
        }
    };

    glGenVertexArrays(1, &cached.vao);
    glGenBuffers(1, &cached.vbo);
    glGenBuffers(1, &cached.ibo);
    glBindVertexArray(cached.vao);
    glBindBuffer(GL_ARRAY_BUFFER, cached.vbo);
    fill_array_buffer(count * 8, write);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 32, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));

    // Each triangle's fringe right after it, so later triangles still cover it; without a
    // fringe the mesh's own indices go as they are.
    std::vector<std::uint32_t> interleaved;
    auto const* indices = &mesh.indices();
    cached.run_starts.clear();
    size_t run = 0;
    if (!fringe.empty()) {
        interleaved.reserve(mesh.indices().size() + fringe.size());
        size_t next = 0;
        for (size_t t = 0; t < mesh.indices().size(); t += 3) {
            for (; run < runs.size() && runs[run].first <= t; ++run)
                cached.run_starts.push_back(std::uint32_t(interleaved.size()));
            interleaved.insert(interleaved.end(), mesh.indices().begin() + std::ptrdiff_t(t), mesh.indices().begin() + std::ptrdiff_t(t + 3));
            for (; next < fringe.size() && fringe[next].triangle == t; ++next)
                interleaved.push_back(fringe_index[next]);
        }
        indices = &interleaved;
    }
    for (; run < runs.size(); ++run)
        cached.run_starts.push_back(runs[run].first);
    cached.run_starts.push_back(std::uint32_t(indices->size()));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, cached.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices->size() * sizeof(std::uint32_t)), indices->data(), GL_STATIC_DRAW);
    cached.count = int(indices->size());
    ++m_stats.mesh_uploads;
}

// Each rectangle's four corners as they are, with what the shader needs to push them out
// and fade the rim: no fringe, so its two triangles are all that is drawn.
void GlRenderer::upload_soft_rects(MeshData const& mesh, std::vector<MeshRun> const& runs, CachedMesh& cached)
{
    constexpr size_t stride = 14;
    auto const& points = mesh.vertices();
    auto const& hsla = mesh.colors();
    auto write = [&](float* out) {
        Premultiplied premultiplied;
        for (size_t q = 0; q + 4 <= points.size(); q += 4) {
            Point c0 = points[q], u = points[q + 1] - c0, v = points[q + 3] - c0;
            float lu = std::hypot(u.x, u.y), lv = std::hypot(v.x, v.y);
            // One without area shows nothing, as its outline would have no side to fringe.
            bool flat = !(lu > 0 && lv > 0);
            Point du = flat ? Point { 1, 0 } : u * (1 / lu);
            Point dv = flat ? Point { 0, 1 } : v * (1 / lv);
            // Corners go round: the first at the start of both sides, the third at their ends.
            constexpr float su[4] = { -1, 1, 1, -1 }, sv[4] = { -1, -1, 1, 1 };
            for (size_t k = 0; k < 4; ++k, out += stride) {
                Rgba colour = premultiplied(hsla[q + k]);
                Point p = points[q + k];
                out[0] = p.x, out[1] = p.y;
                Rgba shown = flat ? Rgba { 0, 0, 0, 0 } : colour;
                out[2] = shown.r, out[3] = shown.g, out[4] = shown.b, out[5] = shown.a;
                out[6] = du.x * su[k], out[7] = du.y * su[k], out[8] = dv.x * sv[k], out[9] = dv.y * sv[k];
                out[10] = su[k], out[11] = sv[k], out[12] = lu / 2, out[13] = lv / 2;
            }
        }
    };
    glGenVertexArrays(1, &cached.vao);
    glGenBuffers(1, &cached.vbo);
    glGenBuffers(1, &cached.ibo);
    glBindVertexArray(cached.vao);
    glBindBuffer(GL_ARRAY_BUFFER, cached.vbo);
    fill_array_buffer(points.size() * stride, write);
    constexpr GLsizei step = GLsizei(stride * sizeof(float));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, step, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, step, reinterpret_cast<void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, step, reinterpret_cast<void*>(6 * sizeof(float)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, step, reinterpret_cast<void*>(10 * sizeof(float)));
    cached.run_starts.clear();
    for (auto const& run : runs)
        cached.run_starts.push_back(run.first);
    cached.run_starts.push_back(std::uint32_t(mesh.indices().size()));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, cached.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices().size() * sizeof(std::uint32_t)), mesh.indices().data(), GL_STATIC_DRAW);
    cached.count = int(mesh.indices().size());
    ++m_stats.mesh_uploads;
}

void GlRenderer::draw_mesh(size_t index, Size logical, float scale)
{
    auto const& m = *m_plan.meshes[index];
    auto const& mesh = *m.mesh;
    auto& pipeline = mesh.edges() == MeshEdges::SoftRects ? m_soft_meshes : m_meshes;
    if (!ready(pipeline))
        return;
    auto const& runs = *m_plan.mesh_run_lists[index];
    auto const& pieces = m_plan.mesh_pieces[index];
    auto [it, inserted] = m_mesh_cache.try_emplace(mesh.id());
    auto& cached = it->second;
    if (inserted)
        upload_mesh(mesh, runs, cached);
    cached.last_used = m_frame;
    glUseProgram(pipeline.program);
    glUniform2f(pipeline.viewport, logical.width, logical.height);
    glUniform1f(pipeline.scale, scale);
    auto const& t = m.transform;
    glUniform3f(pipeline.uniforms[0], t.a, t.b, t.tx);
    glUniform3f(pipeline.uniforms[1], t.c, t.d, t.ty);
    glUniform1f(pipeline.uniforms[2], std::clamp(m.opacity, 0.f, 1.f));
    auto const& mask = m.mask.bounds;
    glUniform4f(pipeline.uniforms[3], mask.origin.x, mask.origin.y, mask.size.width, mask.size.height);
    glBindVertexArray(cached.vao);
    auto draw = [&](std::uint32_t from, std::uint32_t to) {
        glDrawElements(GL_TRIANGLES, GLsizei(to - from), GL_UNSIGNED_INT, reinterpret_cast<void const*>(size_t(from) * sizeof(std::uint32_t)));
        counted(to - from);
    };
    if (!m_scissoring || pieces.empty() || cached.run_starts.size() != runs.size() + 1) {
        draw(0, std::uint32_t(cached.count));
        return;
    }
    // An area drawn alone takes only the cells that show in it: a software rasterizer shades
    // every vertex it is given, and a floor's grid or a dial's ticks span every area. They go
    // in one call.
    m_draw_counts.clear();
    m_draw_offsets.clear();
    std::uint32_t drawn = 0, last_end = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        if (pieces[r].is_empty() || !shows(pieces[r]))
            continue;
        std::uint32_t from = cached.run_starts[r], to = cached.run_starts[r + 1];
        if (!m_draw_counts.empty() && last_end == from) {
            m_draw_counts.back() += int(to - from);
        } else {
            m_draw_counts.push_back(int(to - from));
            m_draw_offsets.push_back(reinterpret_cast<void const*>(size_t(from) * sizeof(std::uint32_t)));
        }
        last_end = to;
        drawn += to - from;
    }
    if (m_draw_counts.empty())
        return;
    glMultiDrawElements(GL_TRIANGLES, m_draw_counts.data(), GL_UNSIGNED_INT, m_draw_offsets.data(), GLsizei(m_draw_counts.size()));
    counted(drawn);
}

GlRenderer::Pipeline* GlRenderer::blur_for(BlurScale const& blur, bool from_frame)
{
    int radius = blur.taps;
    auto& fixed = from_frame ? m_frame_blurs : m_fixed_blurs;
    for (size_t i = 0; i < std::size(fixed); ++i)
        if (radius <= kFixedBlurRadii[i] && ready(fixed[i]))
            return &fixed[i];
    return !from_frame && ready(m_blur) ? &m_blur : nullptr;
}

// A Gaussian of `sigma` texels to 3 sigma each side, as the blur shader reads it: a shader
// with its loop fixed reads as far as that, the weights past the kernel 0.
void GlRenderer::use_blur(Pipeline& p, BlurScale const& blur)
{
    int radius = blur.taps;
    float sigma = blur.sigma;
    float weights[kMostBlurTaps + 1] = {};
    float total = 0;
    for (int i = 0; i <= radius; ++i) {
        weights[i] = std::exp(-float(i * i) / (2 * sigma * sigma));
        total += i == 0 ? weights[i] : 2 * weights[i];
    }
    for (int i = 0; i <= radius; ++i)
        weights[i] /= total;
    int reads = radius;
    for (size_t i = 0; i < std::size(m_fixed_blurs); ++i)
        if (&p == &m_fixed_blurs[i] || &p == &m_frame_blurs[i])
            reads = kFixedBlurRadii[i];
    glUseProgram(p.program);
    glUniform1i(p.uniforms[1], radius);
    glUniform1fv(p.uniforms[4], reads + 1, weights);
}

GlRenderer::BlurSpan GlRenderer::blur_span(size_t index, RenderTarget const& target, Size logical, float scale) const
{
    auto const& blur = *m_plan.blurs[index];
    BlurSpan span;
    Bounds area = blur.bounds.intersect(blur.mask.bounds).intersect({ { 0, 0 }, logical });
    auto& rect = span.rect;
    rect = device_rect(area, scale, target.height());
    rect.x = std::max(rect.x, 0);
    rect.y = std::max(rect.y, 0);
    rect.w = std::min(rect.w, target.width() - rect.x);
    rect.h = std::min(rect.h, target.height() - rect.y);
    span.empty = area.is_empty() || rect.w <= 0 || rect.h <= 0;
    span.outside = m_scissoring && (rect.x >= m_scissor[0] + m_scissor[2] || rect.x + rect.w <= m_scissor[0] || rect.y >= m_scissor[1] + m_scissor[3] || rect.y + rect.h <= m_scissor[1]);
    span.scale = blur_scale(blur.radius, scale);
    int down = span.scale.down;
    span.w = std::max(1, rect.w / down), span.h = std::max(1, rect.h / down);
    span.source_w = std::min(span.w * down, rect.w), span.source_h = std::min(span.h * down, rect.h);
    return span;
}

std::vector<DeviceRect> GlRenderer::blur_parts(size_t index, BlurSpan const& span, RenderTarget const& target) const
{
    std::vector<DeviceRect> parts;
    auto const& kept = target.m_blurs[index];
    bool whole_blocks = span.source_w == span.w * span.scale.down && span.source_h == span.h * span.scale.down;
    if (!m_scissoring || span.empty || span.outside || !whole_blocks || !kept.valid || kept.width != span.w || kept.height != span.h)
        return parts;
    int down = span.scale.down, taps = span.scale.taps;
    auto const& rect = span.rect;
    // Along one axis: the area's pixels from `from` to `to`, the region's texels `count` of
    // `down` from `origin`; a texel is made again when the texels its taps read, clamped to
    // the region, are all of the area's pixels.
    auto along = [&](int from, int to, int origin, int count) {
        int lo = from <= origin ? 0 : (from - origin + down - 1) / down + taps;
        int hi = to >= origin + count * down ? count : (to - origin) / down - taps;
        return std::pair { lo, hi };
    };
    auto [x0, x1] = along(m_scissor[0], m_scissor[0] + m_scissor[2], rect.x, span.w);
    auto [y0, y1] = along(m_scissor[1], m_scissor[1] + m_scissor[3], rect.y, span.h);
    x1 = std::min(x1, span.w), y1 = std::min(y1, span.h);
    // Only texels in what the held areas the area meets reach can have changed: a big area
    // round small changes under the blur makes again no more than those changes' parts.
    auto texel_floor = [&](int px, int origin) { return px <= origin ? 0 : (px - origin) / down; };
    auto texel_ceil = [&](int px, int origin) { return px <= origin ? 0 : (px - origin + down - 1) / down; };
    for (auto const& r : m_blur_held[index]) {
        if (r.x >= m_scissor[0] + m_scissor[2] || m_scissor[0] >= r.x + r.w || r.y >= m_scissor[1] + m_scissor[3] || m_scissor[1] >= r.y + r.h)
            continue;
        int px0 = std::max(x0, texel_floor(r.x, rect.x)), px1 = std::min(x1, texel_ceil(r.x + r.w, rect.x));
        int py0 = std::max(y0, texel_floor(r.y, rect.y)), py1 = std::min(y1, texel_ceil(r.y + r.h, rect.y));
        if (px1 > px0 && py1 > py0)
            parts.push_back({ px0, py0, px1 - px0, py1 - py0 });
    }
    // Boxes whose taps read the same texels are made as one, each texel made once.
    auto near = [&](DeviceRect const& a, DeviceRect const& b) {
        return a.x - 2 * taps < b.x + b.w && b.x - 2 * taps < a.x + a.w && a.y - 2 * taps < b.y + b.h && b.y - 2 * taps < a.y + a.h;
    };
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < parts.size() && !joined; ++i)
            for (size_t j = i + 1; j < parts.size() && !joined; ++j)
                if (near(parts[i], parts[j])) {
                    join(parts[i], parts[j]);
                    parts.erase(parts.begin() + std::ptrdiff_t(j));
                    joined = true;
                }
    }
    return parts;
}

bool GlRenderer::reads_previous(size_t index, RenderTarget const& target) const
{
    return index < m_stacking.size() && m_stacking[index].on_previous && target.m_blurs[index - 1].valid;
}

void GlRenderer::plan_stacking(Size logical, float scale, int target_height)
{
    auto const& blurs = m_plan.blurs;
    m_stacking.assign(blurs.size(), {});
    std::vector<size_t> batch_of(blurs.size(), 0);
    for (size_t b = 0; b < m_plan.batches.size(); ++b)
        if (m_plan.batches[b].kind == BatchKind::BackdropBlur)
            batch_of[m_plan.batches[b].first] = b;
    auto on_pixels = [&](float v) { return std::abs(v * scale - std::round(v * scale)) < 1e-3f; };
    // Square, whole, on whole pixels and unclipped: its every pixel drawn over as it is.
    auto plain = [&](BackdropBlur const& b) {
        auto const& r = b.corner_radii;
        return r.top_left == 0 && r.top_right == 0 && r.bottom_right == 0 && r.bottom_left == 0 && b.opacity >= 1
            && blur_scale(b.radius, scale).down == 1 && on_pixels(b.bounds.left()) && on_pixels(b.bounds.right()) && on_pixels(b.bounds.top())
            && !b.bounds.is_empty() && b.mask.bounds.holds(b.bounds) && Bounds { { 0, 0 }, logical }.holds(b.bounds) && b.bounds.bottom() * scale <= float(target_height);
    };
    // Of its height from the top, how far the blur is laid whole.
    auto whole_to = [](BackdropBlur const& b, float height) {
        return b.mask_full == b.mask_clear ? height : b.mask_full < b.mask_clear ? b.mask_full * height : 0.0f;
    };
    for (size_t i = 0; i < blurs.size(); ++i)
        m_stacking[i].plain = plain(*blurs[i]);
    for (size_t i = 1; i < blurs.size(); ++i) {
        auto const& a = *blurs[i - 1];
        auto const& b = *blurs[i];
        if (batch_of[i] != batch_of[i - 1] + 1 || !m_stacking[i - 1].plain || !m_stacking[i].plain || a.bounds.left() != b.bounds.left()
            || a.bounds.right() != b.bounds.right() || a.bounds.top() != b.bounds.top() || b.bounds.size.height > whole_to(a, a.bounds.size.height) + 1e-3f)
            continue;
        m_stacking[i].on_previous = true;
        // Rows whose centres lie where a is whole and half a pixel inside b's bottom edge: b
        // mixes both results there, and a need not be laid there first.
        float h = b.bounds.size.height * scale;
        float last = std::min(whole_to(a, a.bounds.size.height * scale), h - 0.5f) - 1e-3f;
        m_stacking[i - 1].covered_rows = last >= 0.5f ? int(std::floor(last - 0.5f)) + 1 : 0;
    }
}

bool GlRenderer::makes_blur(size_t index, RenderTarget const& target, Size logical, float scale) const
{
    // One that blurs the result of the blur before reads that, not the frame.
    if (reads_previous(index, target))
        return false;
    auto span = blur_span(index, target, logical, scale);
    auto const& kept = target.m_blurs[index];
    if (span.empty || span.outside)
        return false;
    return !kept.valid || kept.width != span.w || kept.height != span.h || !blur_parts(index, span, target).empty();
}

void GlRenderer::draw_backdrop(size_t index, RenderTarget& target, Size logical, float scale)
{
    if (!ready(m_backdrop))
        return;
    auto const& blur = *m_plan.blurs[index];
    auto& kept = target.m_blurs[index];
    auto span = blur_span(index, target, logical, scale);
    auto const& rect = span.rect;
    if (span.empty) {
        // Nothing to show, and nothing to make again in the next frame.
        kept.digest = m_plan.blur_digests[index];
        kept.valid = true;
        return;
    }
    if (span.outside)
        return;
    // The quad covers exactly the copied device pixels.
    Bounds copied { { float(rect.x) / scale, float(target.height() - rect.y - rect.h) / scale }, { float(rect.w) / scale, float(rect.h) / scale } };
    int down = span.scale.down, w = span.w, h = span.h, taps = span.scale.taps;
    auto* pass = blur_for(span.scale);
    // At full resolution the pass across reads the frame, with no shrunk copy of it first.
    Pipeline* across = down == 1 ? blur_for(span.scale, true) : nullptr;
    Pipeline* shrink = nullptr;
    for (size_t i = 0; i < std::size(m_shrinks) && !across; ++i)
        if (kShrinks[i] == down && ready(m_shrinks[i]))
            shrink = &m_shrinks[i];
    if (!pass || !(shrink || across))
        return;
    bool whole = !kept.valid || kept.width != w || kept.height != h;
    auto parts = whole ? std::vector<DeviceRect> { { 0, 0, w, h } } : blur_parts(index, span, target);
    // Laid whole over the top of the blur before, it blurs that one's result, which the
    // frame holds there as it is kept: read where it is kept, the frame is not waited for.
    bool on_previous = reads_previous(index, target);
    DeviceRect below = on_previous ? blur_span(index - 1, target, logical, scale).rect : rect;
    unsigned source = target.m_texture;
    int origin[2] = { rect.x, rect.y };
    // The frame lies at the texture's top left: stored top row first, its row y is the
    // texture's row height - 1 - y, else row y above the frame's bottom row.
    int rows[2] = { target.bottom(), 1 };
    if (RenderTarget::s_copy_rows)
        rows[0] = target.height() - 1, rows[1] = -1;
    if (across && on_previous) {
        source = target.m_blurs[index - 1].texture;
        origin[0] = rect.x - below.x, origin[1] = rect.y - below.y;
        rows[0] = 0, rows[1] = 1;
    }
    if (!parts.empty()) {
        if (kept.width != w || kept.height != h) {
            if (!kept.texture) {
                glGenTextures(1, &kept.texture);
                glGenFramebuffers(1, &kept.fbo);
            }
            glBindTexture(GL_TEXTURE_2D, kept.texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindFramebuffer(GL_FRAMEBUFFER, kept.fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, kept.texture, 0);
            kept.width = w;
            kept.height = h;
        }
        // What the texels made read shrunk straight from the frame, blurred across into the
        // scratch, then down into the kept result; every pass only to the texels it makes.
        // Each texel is shrunk from its own block of pixels, so a part made again is as the
        // whole has it.
        set_scissor(false);
        for (int i = 0; i < 2; ++i)
            ensure_texture(m_blur_textures[i], m_blur_fbos[i], m_blur_size[i], w, h);
        glDisable(GL_BLEND);
        glBindVertexArray(m_blur.vao);
        glActiveTexture(GL_TEXTURE0);
        glViewport(0, 0, w, h);
        glEnable(GL_SCISSOR_TEST);
        for (auto const& made : parts) {
            // The texels their taps read, clamped to the region.
            int rx0 = std::max(made.x - taps, 0), rx1 = std::min(made.x + made.w + taps, w);
            int ry0 = std::max(made.y - taps, 0), ry1 = std::min(made.y + made.h + taps, h);
            if (shrink) {
                glScissor(rx0, ry0, rx1 - rx0, ry1 - ry0);
                glUseProgram(shrink->program);
                glUniform1i(shrink->uniforms[0], 0);
                glUniform2i(shrink->uniforms[1], rect.x, rect.y);
                glUniform2i(shrink->uniforms[2], rect.x + span.source_w - 1, rect.y + span.source_h - 1);
                glUniform2i(shrink->uniforms[3], rows[0], rows[1]);
                glUniform2f(shrink->uniforms[4], float(span.source_w) / float(w), float(span.source_h) / float(h));
                glBindFramebuffer(GL_FRAMEBUFFER, m_blur_fbos[0]);
                glBindTexture(GL_TEXTURE_2D, target.m_texture);
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
                counted(4);
            }

            unsigned const into[2] = { m_blur_fbos[1], kept.fbo };
            DeviceRect const clip[2] = { { made.x, ry0, made.w, ry1 - ry0 }, made };
            for (int i = 0; i < 2; ++i) {
                auto& p = i == 0 && across ? *across : *pass;
                use_blur(p, span.scale);
                glUniform1i(p.uniforms[0], 0);
                // The scratch textures may be larger than the region: reads stay inside it.
                glUniform2i(p.uniforms[3], w - 1, h - 1);
                glUniform2i(p.uniforms[2], i == 0 ? 1 : 0, i == 0 ? 0 : 1);
                if (&p == across) {
                    glUniform2i(p.uniforms[5], origin[0], origin[1]);
                    glUniform2i(p.uniforms[6], rows[0], rows[1]);
                }
                glBindFramebuffer(GL_FRAMEBUFFER, into[i]);
                glBindTexture(GL_TEXTURE_2D, &p == across ? source : m_blur_textures[i]);
                glScissor(clip[i].x, clip[i].y, clip[i].w, clip[i].h);
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
                counted(4);
            }
        }
        glEnable(GL_BLEND);
        kept.digest = m_plan.blur_digests[index];
        kept.valid = true;
        ++(whole ? m_stats.blurs_made : m_stats.blur_parts_made);
        use_target(target);
        set_scissor(true);
    }

    // Where the next blur mixes this one's result with its own, that alone shows.
    int covered = m_stacking[index].covered_rows;
    if (covered > 0) {
        auto next = blur_span(index + 1, target, logical, scale);
        if (!blur_for(next.scale) || !blur_for(next.scale, true) || !ready(m_band))
            covered = 0;
    }
    if (covered > 0) {
        int y0 = m_scissor[1], y1 = std::min(m_scissor[1] + m_scissor[3], rect.y + rect.h - covered);
        if (y1 <= y0)
            return;
        glScissor(m_scissor[0], y0 + m_target_bottom, m_scissor[2], y1 - y0);
    }
    // Both read the source, the quad's area and the blur's bounds first.
    bool band = m_stacking[index].plain && ready(m_band);
    auto& shown = band ? m_band : m_backdrop;
    set_common(shown, logical, scale);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, kept.texture);
    glUniform1i(shown.uniforms[0], 0);
    glUniform4f(shown.uniforms[1], copied.origin.x, copied.origin.y, copied.size.width, copied.size.height);
    glUniform4f(shown.uniforms[2], blur.bounds.origin.x, blur.bounds.origin.y, blur.bounds.size.width, blur.bounds.size.height);
    if (band) {
        DeviceRect mixed_from = rect;
        float mixed = float(target.height() + m_target_bottom + 1);
        if (on_previous && m_stacking[index - 1].covered_rows > 0) {
            mixed_from = below;
            mixed = float(rect.y + rect.h - m_stacking[index - 1].covered_rows + m_target_bottom);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, target.m_blurs[index - 1].texture);
            glActiveTexture(GL_TEXTURE0);
        }
        glUniform1i(m_band.uniforms[3], 1);
        glUniform4i(m_band.uniforms[4], rect.x, rect.y + m_target_bottom, mixed_from.x, mixed_from.y + m_target_bottom);
        glUniform4f(m_band.uniforms[5], blur.mask_full, blur.mask_clear, mixed, 0);
    } else {
        // Texels of whole blocks may stop short of the region's far edges, which then show the
        // last of them.
        glUniform4f(m_backdrop.uniforms[3], float(rect.w) / float(span.source_w), float(rect.h) / float(span.source_h), 0, 0);
        auto const& r = blur.corner_radii;
        glUniform4f(m_backdrop.uniforms[4], r.top_left, r.top_right, r.bottom_right, r.bottom_left);
        auto const& m = blur.mask.bounds;
        glUniform4f(m_backdrop.uniforms[5], m.origin.x, m.origin.y, m.size.width, m.size.height);
        glUniform4f(m_backdrop.uniforms[6], blur.mask_full, blur.mask_clear, blur.opacity, 0);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    counted(4);
    if (covered > 0)
        set_scissor(true);
}

GlRenderer::AtlasEntry const* GlRenderer::atlas_entry(std::shared_ptr<RasterImage const> const& raster)
{
    auto it = m_atlas.find(raster->id);
    if (it != m_atlas.end()) {
        it->second.last_used = m_frame;
        return &it->second;
    }
    AtlasEntry entry;
    entry.raster = raster;
    entry.last_used = m_frame;
    if (!atlas_place(entry, *raster)) {
        // Lay the pages out again only when that frees a good share; else grow by a page.
        size_t total = 0, stale = 0;
        for (auto const& [id, e] : m_atlas) {
            auto const& page = m_pages[size_t(e.page)];
            if (page.format != raster->format || page.dedicated)
                continue;
            ++total;
            stale += e.last_used + 1 < m_frame;
        }
        if (stale * 4 >= total)
            atlas_repack(raster->format);
        if (!atlas_place(entry, *raster)) {
            atlas_add_page(raster->format);
            if (!atlas_place(entry, *raster)) {
                base::log("renderer", fmt::format("no atlas room for a {}×{} image", raster->width, raster->height));
                return nullptr;
            }
        }
    }
    atlas_upload(entry, *raster);
    return &m_atlas.emplace(raster->id, std::move(entry)).first->second;
}

bool GlRenderer::atlas_place(AtlasEntry& entry, RasterImage const& raster)
{
    int w = raster.width + atlas_padding, h = raster.height + atlas_padding;
    int page_size = std::min(atlas_page_size, m_max_texture);
    if (w > page_size || h > page_size) {
        // Too big to share: a page of its own, dropped with the entry.
        if (raster.width > m_max_texture || raster.height > m_max_texture)
            return false;
        atlas_add_page(raster.format, std::max(raster.width, raster.height));
        entry = { int(m_pages.size() - 1), 0, 0, raster.width, raster.height, entry.last_used, entry.raster };
        return true;
    }
    for (size_t i = 0; i < m_pages.size(); ++i) {
        auto& page = m_pages[i];
        if (page.dedicated || page.format != raster.format)
            continue;
        if (page.cursor_x + w > page.size) {
            page.shelf_y += page.shelf_height;
            page.shelf_height = 0;
            page.cursor_x = 0;
        }
        if (page.shelf_y + h > page.size)
            continue;
        entry.page = int(i);
        entry.x = page.cursor_x;
        entry.y = page.shelf_y;
        entry.w = raster.width;
        entry.h = raster.height;
        page.cursor_x += w;
        page.shelf_height = std::max(page.shelf_height, h);
        return true;
    }
    return false;
}

void GlRenderer::atlas_upload(AtlasEntry const& entry, RasterImage const& raster)
{
    glBindTexture(GL_TEXTURE_2D, m_pages[size_t(entry.page)].texture);
    bool alpha = raster.format == RasterImage::Format::Alpha8;
    size_t expected = size_t(raster.width) * size_t(raster.height) * (alpha ? 1 : 4);
    if (raster.pixels.size() < expected)
        return;
    glTexSubImage2D(GL_TEXTURE_2D, 0, entry.x, entry.y, raster.width, raster.height, alpha ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, raster.pixels.data());
    ++m_stats.atlas_uploads;
}

void GlRenderer::atlas_repack(RasterImage::Format format)
{
    // Keep what this or the previous frame drew, lay it out again from the top, and add a page.
    std::vector<std::pair<std::uint64_t, AtlasEntry>> keep;
    for (auto it = m_atlas.begin(); it != m_atlas.end();) {
        auto const& page = m_pages[size_t(it->second.page)];
        if (page.format == format && !page.dedicated) {
            if (it->second.last_used + 1 >= m_frame)
                keep.emplace_back(it->first, std::move(it->second));
            it = m_atlas.erase(it);
        } else {
            ++it;
        }
    }
    ++m_repacks;
    for (auto& page : m_pages) {
        if (page.format == format && !page.dedicated)
            page.shelf_y = page.shelf_height = page.cursor_x = 0;
    }
    for (auto& [id, entry] : keep) {
        auto raster = entry.raster;
        if (!atlas_place(entry, *raster)) {
            atlas_add_page(format);
            if (!atlas_place(entry, *raster))
                continue;
        }
        atlas_upload(entry, *raster);
        m_atlas.emplace(id, std::move(entry));
    }
}

void GlRenderer::atlas_add_page(RasterImage::Format format, int dedicated_size)
{
    AtlasPage page;
    page.format = format;
    page.size = dedicated_size > 0 ? dedicated_size : std::min(atlas_page_size, m_max_texture);
    page.dedicated = dedicated_size > 0;
    glGenTextures(1, &page.texture);
    glBindTexture(GL_TEXTURE_2D, page.texture);
    bool alpha = format == RasterImage::Format::Alpha8;
    glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_R8 : GL_RGBA8, page.size, page.size, 0, alpha ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    m_pages.push_back(page);
}

void GlRenderer::collect_garbage()
{
    for (auto it = m_kept_glows.begin(); it != m_kept_glows.end();) {
        if (it->second.last_used + mesh_idle_frames <= m_frame) {
            glDeleteFramebuffers(1, &it->second.fbo);
            glDeleteTextures(1, &it->second.texture);
            it = m_kept_glows.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_mesh_cache.begin(); it != m_mesh_cache.end();) {
        if (it->second.last_used + mesh_idle_frames <= m_frame) {
            glDeleteVertexArrays(1, &it->second.vao);
            glDeleteBuffers(1, &it->second.vbo);
            glDeleteBuffers(1, &it->second.ibo);
            it = m_mesh_cache.erase(it);
        } else {
            ++it;
        }
    }
    if (m_frame % 60 != 0)
        return;
    for (auto it = m_atlas.begin(); it != m_atlas.end();) {
        if (it->second.last_used + atlas_idle_frames <= m_frame) {
            auto& page = m_pages[size_t(it->second.page)];
            if (page.dedicated) {
                glDeleteTextures(1, &page.texture);
                page.texture = 0;
                page.size = 0;
            }
            it = m_atlas.erase(it);
        } else {
            ++it;
        }
    }
}

}
