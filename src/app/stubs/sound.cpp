/*
 * Records sound calls instead of playing anything, so they can be read back through recorded;
 * levels and music previews are dropped. The activity level is kept apart and read through
 * activity_level.
 */
#include "app/stubs/sound.h"

#include <algorithm>
#include <cmath>

namespace sound {

namespace {
Recorded& state()
{
    static Recorded r;
    return r;
}
}

void start(state::Levels const&) { state().started = true; }
void set_music_theme(std::uint8_t theme) { state().music_theme = theme; }
void set_sound_scene(std::uint8_t scene) { state().scene = scene; }
void set_window_active(bool active) { state().window_active = active; }
void set_levels(state::Levels const&) { }
void play_cue(std::uint8_t) { ++state().cues; }
void play_music_preview(std::uint8_t) { }
void stop_music_preview() { }
Recorded const& recorded() { return state(); }

namespace {
float g_activity { 0 };
}

void set_activity_level(float level)
{
    // The finite check comes first because clamp would let NaN through; infinity stores 0, not 1.
    g_activity = std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f;
}

float activity_level() { return g_activity; }

}
