#pragma once
// Timed particle effects of the games, oldest first, at most 96; the game
// floor prunes them after each paint.

#include <cstdint>
#include <deque>
#include <memory>

#include "app/kit/motion.h"
#include "app/kit/particles.h"

namespace game::fx {

inline constexpr size_t MAX_EFFECTS = 96;

struct Effect {
    motion::Instant start {};
    std::uint8_t kind { 0 }; // the game mode whose painter made it
    std::shared_ptr<ui::ParticleBurst const> burst;
};

class Effects {
public:
    void push(std::uint8_t kind, std::shared_ptr<ui::ParticleBurst const> burst);
    // Drops what has run its course; true while any remain.
    bool prune_expired();
    std::deque<Effect> const& list() const { return m_effects; }
    // Seconds since the effect started, 0 when the clock reads earlier.
    static float elapsed(Effect const& effect);

private:
    std::deque<Effect> m_effects;
};

}
