// Delivery bursts: confetti and belt dust for a delivered parcel, or a small
// amber puff for one delivered under reduce motion.

#include <cmath>

#include "app/game/circle.h"
#include "app/game/factory/factory.h"
#include "app/kit/theme.h"
#include "gui/color.h"

namespace game::factory {

namespace {


void paint_color(ui::Particle& p, gui::Hsla hsla)
{
    // Colour channels are multiplied by alpha here, so a red of 1 at alpha 0.5 is stored as 0.5.
    // The mesh::Color overload copies its channels unscaled.
    auto rgba = gui::to_rgba(hsla);
    p.r = rgba.r * rgba.a, p.g = rgba.g * rgba.a, p.b = rgba.b * rgba.a, p.a = rgba.a;
}

void paint_color(ui::Particle& p, mesh::Color c) { p.r = c.r, p.g = c.g, p.b = c.b, p.a = c.a; }

}

std::shared_ptr<ui::ParticleBurst const> delivery_burst(Delivery const& d, Projection const& projection, std::uint32_t& rng)
{
    // Factory::deliver stores the parcel's mid-height in d.height, so confetti starts at its
    // middle while the dust below starts at belt level.
    auto burst_at = projection.project({ d.x, d.y, d.height });
    float belt_y = projection.project({ d.x, d.y, BELT_Z }).y;
    std::vector<ui::Particle> particles;
    bool dark = theme::is_dark();
    if (d.reduce_motion) {
        for (int i = 0; i < 12; ++i) {
            ui::Particle p;
            // Stays within 0.6 radians of -PI / 2, so the vertical speed is always negative.
            float dir = -PI / 2 + (draw(rng) - 0.5f) * 2 * 0.6f;
            float speed = 160 + 140 * draw(rng);
            p.x = burst_at.x, p.y = burst_at.y;
            p.vx = speed * std::cos(dir), p.vy = speed * std::sin(dir);
            p.lifetime = 0.5f + 0.3f * draw(rng);
            p.trail = 0.05f;
            p.size = 3.5f;
            paint_color(p, mesh::rgba(0xF8, 0xBA, 0x3F, dark ? 0.8f : 0.6f));
            p.drag = 1.2f;
            particles.push_back(p);
        }
        return ui::ParticleBurst::create(std::move(particles));
    }
    // From 18 pieces for size 0 to 48 for size 5.
    std::uint64_t confetti = 6 * d.size + 18;
    for (std::uint64_t i = 0; i < confetti; ++i) {
        ui::Particle p;
        // Every draw advances the shared generator, so reordering them changes all later results.
        // A piece uses nine draws, or ten when r5 grants it a halo and r6 is drawn too.
        float r1 = draw(rng), r2 = draw(rng), r3 = draw(rng), r4 = draw(rng), r5 = draw(rng);
        float r6 = r5 < 0.3f ? draw(rng) : 0;
        // One piece in five may fly in any direction; the rest fan out between -170 and -10
        // degrees.
        float dir = r1 < 0.2f ? 2 * PI * r2 : (160 * r2 - 170) * PI / 180;
        float speed = (160 + 260 * r3) * (0.8f + 0.1f * float(d.size));
        p.x = burst_at.x, p.y = burst_at.y;
        p.vx = speed * std::cos(dir), p.vy = speed * std::sin(dir);
        paint_color(p, theme::color(r4 < 0.4f ? 35 : 4));
        p.halo = r5 < 0.3f ? 4 + 3 * r6 : 0;
        p.lifetime = 0.35f + 0.35f * draw(rng);
        p.trail = 0.05f + 0.04f * draw(rng);
        p.size = 3.5f + 1.5f * draw(rng);
        p.drag = 1.2f + draw(rng);
        particles.push_back(p);
    }
    for (int i = 0; i < 10; ++i) {
        ui::Particle p;
        float r1 = draw(rng), r2 = draw(rng), r3 = draw(rng);
        float speed = 60 + 60 * r2, dir = 2 * PI * r1;
        p.x = burst_at.x, p.y = belt_y;
        // Halving the vertical speed flattens the dust into an ellipse along the belt.
        p.vx = speed * std::cos(dir), p.vy = 0.5f * speed * std::sin(dir);
        p.lifetime = 0.6f + 0.3f * r3;
        p.size = 4;
        paint_color(p, mesh::rgba(dark ? 0xA9 : 0x76, dark ? 0xA4 : 0x6F, dark ? 0x9C : 0x65, 0.35f));
        p.drag = 3;
        particles.push_back(p);
    }
    return ui::ParticleBurst::create(std::move(particles));
}

void Factory::burst_deliveries(Projection const& projection, fx::Effects& effects)
{
    // Taking the whole queue first means each delivery bursts once, and a repeated call with
    // nothing new pushes nothing. The bursts share rng with the sparks made in deliver.
    auto queued = std::move(deliveries);
    deliveries.clear();
    for (auto const& d : queued)
        effects.push(EFFECT_KIND, delivery_burst(d, projection, rng));
}

}
