#pragma once
// The ranks theatre: the animated scene painted on a canvas, and the texts
// laid over it (screen header, name chips, the viewer's chip, the hover card).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ranks/avatar.h"
#include "app/ranks/stage.h"
#include "gui/app.h"
#include "gui/color.h"
#include "gui/element.h"
#include "gui/scene.h"

namespace ranks {

// What outlives frames: the layout, the backdrop and the sprites.
struct TheatreCache {
    struct Backdrop {
        gui::Bounds bounds;
        std::uint32_t scale_bits { 0 };
        bool dark { false };
        // An opaque box under the mesh where the scene lies on whole pixels.
        std::optional<BackdropQuad> base;
        // The quads drawn once as one mesh, which stays on the GPU while it is shown.
        std::shared_ptr<gui::MeshData const> mesh;
    };
    std::optional<Backdrop> backdrop;
    // What moves, one mesh per part so a change damages only its own part; a part drawn
    // as it was last frame keeps its mesh.
    enum Part : std::uint8_t { Lamps, Bars, WinnerLight, SideBeams, Arrow, PARTS };
    std::array<std::shared_ptr<gui::MeshData const>, PARTS> moving;
    // One per person of the layout: a hop damages that figure alone, not the crowd's box.
    std::vector<std::shared_ptr<gui::MeshData const>> people;
    AvatarCache avatars;
    std::shared_ptr<SceneLayout const> layout;
};

struct TheatreFrame {
    std::optional<std::size_t> hovered;
    std::shared_ptr<TheatreBoard const> board;
    std::shared_ptr<TheatreCache> cache;
    gui::Hsla accent;
    float t { 0 }; // seconds; 0 under reduced motion
};

// The beams sweep slowly: they move in steps of this many seconds, and the frames between
// leave them as they were.
inline constexpr float BEAM_STEP = 0.4f;
// So do the faint pulses (the winner's light, a sparkling figure's ring).
inline constexpr float GLOW_STEP = 0.2f;

inline constexpr std::uint32_t NEON_COLOURS[5] = { 0xFF6FB5, 0x6FF3FF, 0xC6FF6F, 0xFFD36F, 0xB18CFF };

// How far a person is lifted this frame, in device pixels.
float person_hop(ScenePerson const& p, bool lifted, float t);
// Brings the cached layout and backdrop up to date for these bounds.
void refresh_theatre_cache(TheatreCache& cache, TheatreBoard const& board, gui::Bounds bounds, float scale_factor, bool dark);
// The paint callback of the stage's canvas.
void render_ranks_theatre(TheatreFrame const& frame, gui::Bounds bounds, gui::Window& window);

// The texts over the stage, positioned from the layout the scene last painted.
std::vector<gui::AnyElement> render_theatre(TheatreCache& cache, TheatreBoard const& board, std::string const& title, std::string const& subtitle,
    std::optional<std::size_t> hovered, gui::App& app);

// Where the hover card goes for a person (logical pixels of the stage).
gui::Point hover_card_origin(ScenePerson const& p, float scale_factor, gui::Size bounds);
inline constexpr float HOVER_CARD_WIDTH = 248;
inline constexpr float HOVER_CARD_HEIGHT = 158.72f;

// Only secure addresses are opened.
bool secure_link(std::string_view url);

}
