#pragma once
// The theatre's static side: the scene grid, where everybody stands, the order
// they are painted in, and the backdrop quads that only change with the
// canvas, the scale factor and the appearance.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "account/records.h"
#include "gui/color.h"
#include "gui/geometry.h"

namespace ranks {

// The board as the theatre shows it: at most 200 ranked entries, perhaps the
// viewer's own row appended, one avatar seed per entry.
struct TheatreBoard {
    std::optional<std::size_t> me;
    std::vector<account::Entry> entries;
    std::vector<std::uint64_t> seeds;
    bool appended { false };
};

struct ScenePerson {
    std::uint64_t seed { 0 };
    float x { 0 };      // feet, horizontal centre, device pixels from the canvas origin
    float y { 0 };      // feet, device pixels
    float scale { 0 };  // device pixels per sprite cell
    std::uint8_t shade { 0 };
    bool on_stage { false };
};

struct CellRect {
    float x { 0 };
    float y { 0 };
    float w { 0 };
    float h { 0 };
};

struct LayoutKey {
    gui::Bounds bounds;
    std::size_t entries { 0 };
    float scale_factor { 1 };
    bool appended { false };
};

struct SceneLayout {
    std::vector<ScenePerson> people;
    std::vector<std::size_t> order;
    LayoutKey key;
    gui::Point origin;
    CellRect screen;
    std::array<CellRect, 2> speakers;
    CellRect riser;
    std::array<CellRect, 3> podiums;
    float scale_factor { 1 };
    int cell { 1 }; // device pixels per scene cell
    int vw { 0 };
    int vh { 0 };
    float cx { 0 };
    float y0 { 0 };
    float sw { 0 };
    float a { 0 };
    float b { 0 };
    std::size_t top { 0 }; // people on the stage
};

struct BackdropQuad {
    gui::Bounds bounds;
    gui::Hsla colour;
};

inline constexpr std::size_t THEATRE_COLOURS = 27;
// The scene's colours in the current or a given appearance.
std::array<std::uint32_t, THEATRE_COLOURS> const& theatre_palette(bool dark);

SceneLayout build_scene_layout(gui::Bounds bounds, float scale_factor, std::size_t entries, bool appended);
inline SceneLayout build_scene_layout(gui::Bounds bounds, float scale_factor, TheatreBoard const& board)
{
    return build_scene_layout(bounds, scale_factor, board.entries.size(), board.appended);
}
// Whether person i is painted before person j.
bool depth_order(std::size_t i, std::size_t j, std::size_t top, std::vector<ScenePerson> const& people);
std::vector<BackdropQuad> build_backdrop(SceneLayout const& layout, bool dark);
// Opaque quads painted in order, as quads that fill the same pixels in the same colours with
// none over another: as painted, the sky, buildings and stage lie over one another and each
// pixel of the backdrop was filled about twice whenever a beam's step redrew it. Quads not
// wholly opaque come back as they are.
std::vector<BackdropQuad> flatten_backdrop(std::vector<BackdropQuad> const& quads);
// Quads that lie over no other, as one opaque box `within` in the colour they show most of
// it and the quads the box leaves to draw over it (those of its colour it wholly holds are
// left out). A box lets the renderer know nothing under it shows, so the panels beneath the
// scene are not drawn where the scene is redrawn. No box when the quads leave some of it bare.
struct BackdropBase {
    std::optional<BackdropQuad> base;
    std::vector<BackdropQuad> over;
};
BackdropBase backdrop_base(std::vector<BackdropQuad> quads, gui::Bounds within);
// Appends the rows of a filled ellipse, in scene cells.
void fill_ellipse(std::vector<BackdropQuad>& quads, SceneLayout const& layout, std::uint32_t rgb, float cx, float cy, float rx, float ry);

// The audience in front of the stage; crowd person c is board entry top + c.
struct CrowdInput {
    int cell { 1 };
    float width { 0 };  // device pixels
    float height { 0 }; // device pixels
    float y0 { 0 };
    float a { 0 };
    float b { 0 };
    std::size_t rest { 0 };
    bool appended { false };
};
std::vector<ScenePerson> place_crowd(CrowdInput const& in);

}
