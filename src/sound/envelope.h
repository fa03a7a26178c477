/*
 * Moves a level one sample at a time through its states: note_on turns times into per-sample
 * coefficients and starts the attack, and step applies them.
 */
#pragma once
// The attack-decay-sustain-release envelope every melodic voice uses. A new
// note changes the state and coefficients but never the level, so notes
// follow each other without clicks.

#include <cstdint>

#include "sound/fx.h"

namespace sound {

struct Envelope {
    enum State : std::uint8_t { Off, Attack, Decay, Release };

    float level { 0 };
    State state { Off };
    float attack_inc { 0 };
    float decay { 0 };
    float release_factor { 0 };
    float sustain { 0 };

    void note_on(float attack, float decay_time, float sustain_level, float release_time, float sr)
    {
        attack_inc = attack_increment(attack, sr);
        decay = decay_factor(decay_time, sr);
        release_factor = decay_factor(release_time, sr);
        sustain = sustain_level;
        state = Attack;
    }
    void release()
    {
        if (state != Off)
            state = Release;
    }
    float step()
    {
        switch (state) {
        case Off:
            break;
        case Attack:
            // Climbs from the present level: from 0.6 with an increment of 0.1, about four steps
            // reach 1.
            level += attack_inc;
            if (level >= 1) {
                level = 1;
                state = Decay;
            }
            break;
        case Decay:
            // Shrinks the distance to sustain: with sustain 0.5 and decay 0.9, 1 becomes 0.95,
            // then 0.905. The state stays Decay until a release or new note.
            level = sustain + (level - sustain) * decay;
            break;
        case Release:
            level *= release_factor;
            // Multiplying only creeps towards zero, so a cutoff ends the note.
            if (level < 0.00001f) {
                level = 0;
                state = Off;
            }
            break;
        }
        return level;
    }
};

}
