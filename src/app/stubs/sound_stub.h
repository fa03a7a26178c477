#pragma once
// Stand-in for the music's activity level until the sound engine exists: the
// level is kept as the engine would keep it, so views can be checked against it.

namespace sound {

// Stores the level clamped to 0..1 (a non-finite level stores 0).
void set_activity_level(float level);
// The last level stored.
float activity_level();

}
