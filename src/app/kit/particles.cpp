#include "app/kit/particles.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "gui/window.h"

namespace ui {

namespace {
std::atomic<std::uint64_t> g_next_burst { 0 };
}

std::shared_ptr<ParticleBurst const> ParticleBurst::create(std::vector<Particle> particles)
{
    return std::make_shared<ParticleBurst const>(std::move(particles));
}

gui::Point particle_position(Particle const& p, float t)
{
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
        for (gui::Point q : { gui::Point { p.x, p.y }, particle_position(p, p.lifetime) }) {
            if (!any) {
                l = q.x - grow, t = q.y - grow, r = q.x + grow, b = q.y + grow;
                any = true;
            }
            l = std::min(l, q.x - grow), t = std::min(t, q.y - grow);
            r = std::max(r, q.x + grow), b = std::max(b, q.y + grow);
        }
    }
    if (any)
        m_bounds = { { l, t }, { r - l, b - t } };
}

std::shared_ptr<gui::MeshData const> particle_mesh(ParticleBurst const& burst, gui::Transform const& transform, float elapsed, float opacity)
{
    std::vector<gui::Point> vertices;
    std::vector<gui::Hsla> colors;
    std::vector<std::uint32_t> indices;
    float scale = std::sqrt(std::fabs(transform.a * transform.d - transform.b * transform.c));
    for (auto const& p : burst.particles()) {
        float t = elapsed - p.delay;
        if (t < 0 || t > p.lifetime)
            continue;
        float u = t / std::max(p.lifetime, 0.001f);
        float envelope = std::min(u / 0.06f, 1.0f) * (1 - std::clamp((u - 0.55f) / 0.45f, 0.0f, 1.0f));
        float alpha = p.a * envelope * opacity;
        if (alpha <= 0)
            continue;
        gui::Point head = transform.apply(particle_position(p, t));
        gui::Point tail = transform.apply(particle_position(p, std::max(t - p.trail, 0.0f)));
        float half = std::max(p.size * scale * 0.5f, 0.5f);
        gui::Point along = head - tail;
        float len = std::hypot(along.x, along.y);
        gui::Point dir = len > 1e-4f ? along * (1 / len) : gui::Point { 1, 0 };
        gui::Point normal { -dir.y, dir.x };
        // Short streaks still show as a dot of the particle's size.
        if (len < half) {
            head = head + dir * (half - len) * 0.5f;
            tail = tail - dir * (half - len) * 0.5f;
        }
        auto base = static_cast<std::uint32_t>(vertices.size());
        vertices.push_back(tail + normal * half);
        vertices.push_back(head + normal * half);
        vertices.push_back(head - normal * half);
        vertices.push_back(tail - normal * half);
        float inv = p.a > 0 ? 1 / p.a : 0;
        gui::Hsla c = gui::to_hsla({ std::clamp(p.r * inv, 0.0f, 1.0f), std::clamp(p.g * inv, 0.0f, 1.0f), std::clamp(p.b * inv, 0.0f, 1.0f), 1 });
        c.a = std::clamp(alpha, 0.0f, 1.0f);
        for (int i = 0; i < 4; ++i)
            colors.push_back(c);
        for (std::uint32_t i : { 0u, 1u, 2u, 0u, 2u, 3u })
            indices.push_back(base + i);
    }
    if (indices.empty())
        return nullptr;
    return gui::MeshData::create(std::move(vertices), std::move(colors), std::move(indices));
}

void paint_particles(gui::Window& window, ParticleBurst const& burst, gui::Transform const& transform, float elapsed, float opacity, bool /*light*/)
{
    if (auto mesh = particle_mesh(burst, transform, elapsed, std::clamp(opacity, 0.0f, 1.0f)))
        window.paint_mesh(std::move(mesh), gui::Transform::identity(), 1.0f);
}

}
