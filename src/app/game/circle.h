#pragma once
// The game painters' angles, in radians.

#include <numbers>

namespace game {

inline constexpr float PI = std::numbers::pi_v<float>;
inline constexpr float TAU = 2 * PI;

}
