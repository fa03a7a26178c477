#pragma once
// The chips table: the card meshes, the wheel meshes and the painters that
// draw the wheel, the hand, the deck and the score readouts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/game/chips/chips.h"
#include "app/game/mesh.h"
#include "gui/text.h"

namespace game::mesh {

// A circular arc of `width` around `radius`, centred on the origin.
void stroke_arc(MeshBuilder& builder, Color color, float radius, float start, float end, float width);
// The closed polygon as a fan around its centroid, coloured by height from `top` at y_top to `bottom` at y_bottom.
void fill_fan(MeshBuilder& builder, std::vector<Point> const& points, Color top, Color bottom, float y_top, float y_bottom);

}

namespace game::chips {

// Everything the table painter reads of one frame.
struct PaintArgs {
    gui::Bounds bounds;
    MeshCache& cache;
    Layout const& layout;
    world::mind::Minds const& activity;
    View const& view;
    gui::App& app;
    fx::Effects const& effects;
};

// The chips table: wheel, deck, hand, readouts and this game's effects.
void paint_hud(PaintArgs const& args, gui::Window& window);
void paint_wheel(Layout const& layout, world::mind::Minds const& activity, View const& view, MeshCache& cache, gui::Window& window, gui::App& app);

// One line at (x, y) moved left by align × its width; returns the width (0 when nothing is drawn).
float paint_text(gui::Window& window, gui::App& app, std::string_view text, gui::Font font, gui::Hsla color, float x, float y, float align, float size);
// Cut into lines of `width` characters (at least 4), at most `lines`; an overflow keeps the end.
std::vector<std::string> wrap_label(std::string_view text, size_t width, size_t lines);

enum class Icon : std::uint8_t { Logo, Terminal, Bot, FileText, CheckCircle, Search, Code, Trash, Pencil, Globe, Checklist, Folder, Sparkle, Bolt };
Icon tool_icon(std::string_view name, std::uint8_t group);
std::string_view icon_asset(Icon icon);
// The icon in a w × h box (whole pixels, at least 2) centred on `center`, mapped about it by `linear`.
void paint_icon(gui::Window& window, gui::App& app, Icon icon, gui::Hsla color, gui::Point center, float w, float h, gui::Transform const& linear);
// The icon in a w × h box centred on (cx, cy): turned by turn_before, scaled by (sx, sy), then turned by turn_after.
void paint_tool_icon(gui::Window& window, gui::App& app, Icon icon, gui::Hsla color, float cx, float cy, float w, float h, float turn_after, float sx,
    float sy, float turn_before);
void paint_logo_mark(Layout const& layout, CardPose const& pose, gui::Window& window, gui::App& app);

// The tool's calls of the last six minutes in 24 bins of 15 s, oldest first.
std::array<std::uint32_t, 24> activity_bins(world::mind::Minds const& activity, std::string_view tool, std::uint64_t now_ms);

// Two letters that name a tool on its card: Re, WF, LSP.
std::string card_mark(std::string_view tool);
std::string_view display_name(std::string_view tool);

namespace table {

// 36 points of the rounded rectangle centred on the origin, shrunk by `inset`.
std::vector<mesh::Point> rounded_outline(float width, float height, float radius, float inset);
// A straight line of `width` from p to q as one quad.
void segment(mesh::MeshBuilder& builder, mesh::Point p, mesh::Point q, float width, mesh::Color color);
// The ring between two outlines of the same point count.
void outline_band(mesh::MeshBuilder& builder, std::vector<mesh::Point> const& outer, std::vector<mesh::Point> const& inner, mesh::Color color);
void card_body(mesh::MeshBuilder& builder, float w, float h);
std::optional<std::shared_ptr<gui::MeshData const>> card_face(bool emblem, float w, float h);
// The cached back for the layout's card size.
std::shared_ptr<gui::MeshData const> card_back(MeshCache& cache, Layout const& layout);
void paint_card(Layout const& layout, CardPose const& pose, world::mind::ToolStat const* tool, world::mind::Minds const& activity, LastPlay const* play,
    MeshCache& cache, gui::Window& window, gui::App& app);

// The wheel's three meshes in wheel coordinates.
std::optional<std::shared_ptr<gui::MeshData const>> wheel_body(float r0, float r1, float r2, std::uint64_t slots);
std::optional<std::shared_ptr<gui::MeshData const>> wheel_highlight(float r0, float r1, float r2, std::uint64_t slots);
std::optional<std::shared_ptr<gui::MeshData const>> wheel_pointer(float r0, float r1, float r2, float half_height);

// The slot's mesh, rebuilt only when its key or the appearance changed.
template<typename Build>
std::shared_ptr<gui::MeshData const> cached(MeshSlot& slot, std::uint64_t count, SlotKey key, Build&& build);

}

}

#include "app/kit/theme.h"

namespace game::chips::table {

template<typename Build>
std::shared_ptr<gui::MeshData const> cached(MeshSlot& slot, std::uint64_t count, SlotKey key, Build&& build)
{
    std::uint8_t appearance = theme::is_dark() ? 1 : 0;
    if (slot.appearance != 2 && slot.appearance == appearance && slot.count == count && slot.key == key)
        return slot.mesh;
    auto mesh = build();
    slot.count = count;
    slot.key = key;
    slot.builds += 1;
    slot.mesh = mesh ? *mesh : nullptr;
    slot.appearance = slot.mesh ? appearance : 2;
    return slot.mesh;
}

}
