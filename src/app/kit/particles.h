#pragma once
// Particle bursts of the games' effects: a shared list of particles with its
// bounds and duration, drawn as streaks in one mesh per frame.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gui/geometry.h"
#include "gui/scene.h"

namespace gui {
class Window;
}

namespace ui {

struct Particle {
    float x { 0 }, y { 0 };
    float vx { 0 }, vy { 0 };
    float delay { 0 };
    float lifetime { 0 };
    float trail { 0 };
    float size { 0 };
    float r { 0 }, g { 0 }, b { 0 }, a { 0 }; // rgb premultiplied by a
    float drag { 0 };
    float halo { 0 };
    float weight { 0 }; // the appearance weight
    float reserved { 0 };
};
static_assert(sizeof(Particle) == 16 * sizeof(float));

class ParticleBurst {
public:
    static std::shared_ptr<ParticleBurst const> create(std::vector<Particle> particles);
    explicit ParticleBurst(std::vector<Particle> particles);

    std::vector<Particle> const& particles() const { return m_particles; }
    std::uint64_t id() const { return m_id; }
    gui::Bounds const& bounds() const { return m_bounds; }
    // The largest delay + lifetime, seconds.
    float duration() const { return m_duration; }

private:
    std::vector<Particle> m_particles;
    std::uint64_t m_id { 0 };
    gui::Bounds m_bounds;
    float m_duration { 0 };
};

// Where a particle is `t` seconds after it became visible.
gui::Point particle_position(Particle const& p, float t);
// The streaks of every visible particle at `elapsed` seconds, as one mesh; none when nothing shows.
std::shared_ptr<gui::MeshData const> particle_mesh(ParticleBurst const& burst, gui::Transform const& transform, float elapsed, float opacity);
// A burst `elapsed` seconds after it started.
struct BurstAt {
    ParticleBurst const* burst { nullptr };
    float elapsed { 0 };
};
// The streaks of several bursts, one mesh for each 128 px block their heads fall in: what a
// frame redraws for a mesh is the boxes round its runs of triangles, and a mesh per burst (or
// one for all) joins streaks far apart into one box.
std::vector<std::shared_ptr<gui::MeshData const>> particle_meshes(std::span<BurstAt const> bursts, gui::Transform const& transform, float opacity);
void paint_particles(gui::Window& window, ParticleBurst const& burst, gui::Transform const& transform, float elapsed, float opacity, bool light);

}
