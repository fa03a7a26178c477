#pragma once
// The factory floor's isometric projections. Shape routines take one of these
// as a callable so a box or a rod is built once and drawn by either painter;
// the captured values are read on every call, so a painter moves the following
// shapes by changing its scale or offset between calls.

namespace game::factory {

struct WorldPoint {
    float x { 0 };
    float y { 0 };
    float z { 0 };
};

struct ScreenOffset {
    float x { 0 };
    float y { 0 };
    friend bool operator==(ScreenOffset, ScreenOffset) = default;
};

// x grows to the lower right, y to the lower left, z straight up (negative y on screen).
inline ScreenOffset iso(WorldPoint p, float s)
{
    return { (p.x - p.y) * 0.70710677f * s, ((p.x + p.y) * 0.35355338f - p.z * 0.86603f) * s };
}

inline auto iso_project(float const& s)
{
    return [&s](WorldPoint p) { return iso(p, s); };
}

// Projects after moving the point by the captured world offset (a spot on the belt track).
inline auto iso_project_offset(float const& s, float const& ox, float const& oy)
{
    return [&s, &ox, &oy](WorldPoint p) { return iso({ p.x + ox, p.y + oy, p.z }, s); };
}

// The board's own projection: the board is centred on (1.95, 0.6) and lifted by the height offset h.
inline auto board_project(float const& s, float const& h)
{
    return [&s, &h](WorldPoint p) { return iso({ p.x - 1.95f, p.y - 0.6f, p.z + h }, s); };
}

}
