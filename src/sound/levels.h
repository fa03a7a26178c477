#pragma once
// The user's sound settings as the preferences store them; the engine clamps
// what it uses, so any values are accepted here.

#include <cstdint>

namespace sound {

// What the sound does while the window is not the active one.
enum class Background : std::uint8_t { Play, Duck, Mute };

struct Levels {
    float master { 0.6f };
    float music { 0.7f };
    float sfx { 0.8f };
    bool mute { false };
    bool music_on { true };
    bool sfx_on { true };
    Background background { Background::Duck };

    bool operator==(Levels const&) const = default;
};

}
