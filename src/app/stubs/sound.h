#pragma once
// Stand-in for the sound engine until it exists: the calls the workspace and
// the feeds make, remembered so the values can be read back.

#include <cstdint>

#include "app/state.h"

namespace sound {

void start(state::Levels const& levels);
void set_music_theme(std::uint8_t theme);
// 0 none, 1 game view, 2 hive view.
void set_sound_scene(std::uint8_t scene);
void set_window_active(bool active);
void set_levels(state::Levels const& levels);
void play_cue(std::uint8_t cue);
void play_music_preview(std::uint8_t track);
void stop_music_preview();
// The music's activity level, clamped to 0..1 (a non-finite level stores 0).
void set_activity_level(float level);
float activity_level();

// What the stand-in was told last.
struct Recorded {
    bool started { false };
    std::uint8_t music_theme { 0 };
    std::uint8_t scene { 0 };
    bool window_active { true };
    std::uint64_t cues { 0 };
};
Recorded const& recorded();

}
