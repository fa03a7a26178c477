#include "app/game/fx.h"

#include "base/clock.h"

namespace game::fx {

float Effects::elapsed(Effect const& effect)
{
    auto now = base::clock().now();
    if (now < effect.start)
        return 0;
    return std::chrono::duration<float>(now - effect.start).count();
}

void Effects::push(std::uint8_t kind, std::shared_ptr<ui::ParticleBurst const> burst)
{
    if (m_effects.size() >= MAX_EFFECTS)
        m_effects.pop_front();
    m_effects.push_back({ base::clock().now(), kind, std::move(burst) });
}

bool Effects::prune_expired()
{
    if (m_effects.empty())
        return false;
    std::erase_if(m_effects, [](Effect const& e) { return !e.burst || e.burst->duration() < elapsed(e); });
    return !m_effects.empty();
}

}
