/*
 * Turns bursts of moving particles into triangle meshes for a given moment. A burst works out its
 * bounds and duration once, when built, and stays constant behind a shared pointer. For each draw,
 * streak_of turns a particle into a coloured quad already in transformed coordinates, and mesh_of
 * packs quads into vertex, colour and index lists. particle_mesh makes one mesh per burst, while
 * particle_meshes sorts the streaks of several bursts by screen position and cuts them into
 * blocks.
 */
#include "app/kit/particles.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <optional>

#include "gui/window.h"

namespace ui {

namespace {
// Shared by all bursts. Relaxed order is enough because only the uniqueness of the number matters;
// no other data is published through it.
std::atomic<std::uint64_t> g_next_burst { 0 };
}

std::shared_ptr<ParticleBurst const> ParticleBurst::create(std::vector<Particle> particles)
{
    return std::make_shared<ParticleBurst const>(std::move(particles));
}

gui::Point particle_position(Particle const& p, float t)
{
    // With drag, speed decays exponentially and this is its integral: drag 2 at t = 1 gives about
    // 0.43, so a velocity of 100 moves 43 units. Without drag the division is skipped and travel
    // is simply t.
    float travel = p.drag > 0 ? (1 - std::exp(-p.drag * t)) / p.drag : t;
    return { p.x + p.vx * travel, p.y + p.vy * travel };
}

ParticleBurst::ParticleBurst(std::vector<Particle> particles)
    : m_particles(std::move(particles))
    , m_id(g_next_burst.fetch_add(1, std::memory_order_relaxed))
{
    bool any = false;
    float l = 0, t = 0, r = 0, b = 0;
    for (auto const& p : m_particles) {
        m_duration = std::max(m_duration, p.delay + p.lifetime);
        float grow = std::max(p.size, p.halo) + 1;
        // A particle moves along a straight line and never turns back, so its first and last
        // positions are enough to bound the whole path.
        for (gui::Point q : { gui::Point { p.x, p.y }, particle_position(p, p.lifetime) }) {
            if (!any) {
                l = q.x - grow, t = q.y - grow, r = q.x + grow, b = q.y + grow;
                any = true;
            }
            l = std::min(l, q.x - grow), t = std::min(t, q.y - grow);
            r = std::max(r, q.x + grow), b = std::max(b, q.y + grow);
        }
    }
    // An empty burst keeps the default bounds and a duration of 0.
    if (any)
        m_bounds = { { l, t }, { r - l, b - t } };
}

namespace {

// One particle's streak at `elapsed`: its four corners and colour; none while it is hidden.
struct Streak {
    std::array<gui::Point, 4> corners;
    gui::Hsla color;
};

std::optional<Streak> streak_of(Particle const& p, gui::Transform const& transform, float scale, float elapsed, float opacity)
{
    float t = elapsed - p.delay;
    if (t < 0 || t > p.lifetime)
        return std::nullopt;
    float u = t / std::max(p.lifetime, 0.001f);
    // Brightness rises over the first 6% of the lifetime, holds until 55%, then falls linearly to
    // 0 at the end. Both u = 0.03 and u = 0.775 give one half.
    float envelope = std::min(u / 0.06f, 1.0f) * (1 - std::clamp((u - 0.55f) / 0.45f, 0.0f, 1.0f));
    float alpha = p.a * envelope * opacity;
    if (alpha <= 0)
        return std::nullopt;
    gui::Point head = transform.apply(particle_position(p, t));
    // Clamping at 0 keeps the tail at the starting point until the particle is older than its
    // trail.
    gui::Point tail = transform.apply(particle_position(p, std::max(t - p.trail, 0.0f)));
    // At least half a unit each side, so small or scaled-down particles do not vanish.
    float half = std::max(p.size * scale * 0.5f, 0.5f);
    gui::Point along = head - tail;
    float len = std::hypot(along.x, along.y);
    // Head and tail can coincide, for example without velocity; a fixed direction then avoids
    // dividing by zero.
    gui::Point dir = len > 1e-4f ? along * (1 / len) : gui::Point { 1, 0 };
    gui::Point normal { -dir.y, dir.x };
    // Short streaks still show as a dot of the particle's size.
    if (len < half) {
        // Each end moves out by half of what is missing: a length of 1 with half = 3 moves both by
        // 1 and ends at 3.
        head = head + dir * (half - len) * 0.5f;
        tail = tail - dir * (half - len) * 0.5f;
    }
    float inv = p.a > 0 ? 1 / p.a : 0;
    // Undoes the premultiplication before converting: red 0.3 with a = 0.6 becomes 0.5. The faded
    // alpha is set separately afterwards.
    gui::Hsla c = gui::to_hsla({ std::clamp(p.r * inv, 0.0f, 1.0f), std::clamp(p.g * inv, 0.0f, 1.0f), std::clamp(p.b * inv, 0.0f, 1.0f), 1 });
    c.a = std::clamp(alpha, 0.0f, 1.0f);
    // The corners run round the quad, which mesh_of's indices rely on. Corner 1 is at the head,
    // and particle_meshes uses it to place the streak.
    return Streak { { tail + normal * half, head + normal * half, head - normal * half, tail - normal * half }, c };
}

// The square root of the area factor: stretching by 2 and 8 gives 4. The absolute value keeps
// mirrored transforms valid.
float transform_scale(gui::Transform const& t) { return std::sqrt(std::fabs(t.a * t.d - t.b * t.c)); }

std::shared_ptr<gui::MeshData const> mesh_of(std::vector<Streak> const& streaks)
{
    if (streaks.empty())
        return nullptr;
    std::vector<gui::Point> vertices;
    std::vector<gui::Hsla> colors;
    std::vector<std::uint32_t> indices;
    vertices.reserve(4 * streaks.size());
    colors.reserve(4 * streaks.size());
    indices.reserve(6 * streaks.size());
    for (auto const& s : streaks) {
        auto base = static_cast<std::uint32_t>(vertices.size());
        vertices.insert(vertices.end(), s.corners.begin(), s.corners.end());
        colors.insert(colors.end(), 4, s.color);
        // Two triangles, 0-1-2 and 0-2-3, share the quad's diagonal; base shifts them to this
        // streak's own vertices.
        for (std::uint32_t i : { 0u, 1u, 2u, 0u, 2u, 3u })
            indices.push_back(base + i);
    }
    return gui::MeshData::create(std::move(vertices), std::move(colors), std::move(indices), gui::MeshEdges::SoftRects);
}

// Blocks of 4 × 4 cells (128 px) along the curve, each drawn as its own mesh.
constexpr int BLOCK_BITS = 4;

// Where a point falls on a curve through 32 px cells that keeps neighbouring cells mostly
// near in its order (bits of the column and row interleaved).
std::uint64_t cell_order(gui::Point p)
{
    // The offset keeps cells left of or above the origin non-negative (v = -10 falls in cell
    // 32767), and the clamp keeps the 16 bits that spread can handle.
    auto cell = [](float v) { return static_cast<std::uint32_t>(std::clamp(std::floor(v / 32) + 32768.0f, 0.0f, 65535.0f)); };
    auto spread = [](std::uint64_t v) {
        v = (v | (v << 8)) & 0x00FF00FFu;
        v = (v | (v << 4)) & 0x0F0F0F0Fu;
        v = (v | (v << 2)) & 0x33333333u;
        v = (v | (v << 1)) & 0x55555555u;
        return v;
    };
    // Column bits take the even places and row bits the odd ones: column 3, row 1 gives binary
    // 0111.
    return spread(cell(p.x)) | (spread(cell(p.y)) << 1);
}

}

std::shared_ptr<gui::MeshData const> particle_mesh(ParticleBurst const& burst, gui::Transform const& transform, float elapsed, float opacity)
{
    float scale = transform_scale(transform);
    std::vector<Streak> streaks;
    for (auto const& p : burst.particles())
        if (auto s = streak_of(p, transform, scale, elapsed, opacity))
            streaks.push_back(*s);
    return mesh_of(streaks);
}

std::vector<std::shared_ptr<gui::MeshData const>> particle_meshes(std::span<BurstAt const> bursts, gui::Transform const& transform, float opacity)
{
    float scale = transform_scale(transform);
    std::vector<std::pair<std::uint64_t, Streak>> keyed;
    for (auto const& at : bursts)
        for (auto const& p : at.burst->particles())
            if (auto s = streak_of(p, transform, scale, at.elapsed, opacity))
                keyed.emplace_back(cell_order(s->corners[1]), *s);
    // Within a cell the streaks keep their order.
    std::stable_sort(keyed.begin(), keyed.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<gui::MeshData const>> out;
    std::vector<Streak> streaks;
    for (size_t i = 0; i < keyed.size(); ++i) {
        streaks.push_back(keyed[i].second);
        // Dropping four bits removes two of the column and two of the row, so keys 16 to 31 share
        // one block. The sort has made each block contiguous, so comparing with the next key is
        // enough to find its end.
        if (i + 1 == keyed.size() || (keyed[i + 1].first >> BLOCK_BITS) != (keyed[i].first >> BLOCK_BITS))
            out.push_back(mesh_of(std::exchange(streaks, {})));
    }
    return out;
}

void paint_particles(gui::Window& window, ParticleBurst const& burst, gui::Transform const& transform, float elapsed, float opacity, bool /*light*/)
{
    // The vertices are already transformed and the opacity is already in the colours, so the mesh
    // is painted with identity and 1; passing them again would apply them twice.
    if (auto mesh = particle_mesh(burst, transform, elapsed, std::clamp(opacity, 0.0f, 1.0f)))
        window.paint_mesh(std::move(mesh), gui::Transform::identity(), 1.0f);
}

}
