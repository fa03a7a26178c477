#include "app/stubs/sound.h"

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

}
