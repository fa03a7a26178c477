// The field of touched paths inside the dial: links, the trail of recent
// moves and node glyphs in one cached mesh; pings, the travelling dot and the
// focus marker drawn fresh each frame.

#include <algorithm>
#include <cmath>

#include "app/kit/fonts.h"
#include "app/game/text.h"
#include "app/game/westworld/scene.h"
#include "app/kit/theme.h"
#include "gui/window.h"

namespace game::westworld {

namespace {

// The edge list followed by the recent moves.
template<typename F>
void for_all_edges(world::mind::Minds const& minds, F&& fn)
{
    // The order counts: build_field fades the trail by position and the overlay takes the last
    // transition as the newest, so the recent moves must come after the tree, oldest first.
    for (auto const& e : minds.tree)
        fn(e);
    for (auto const& e : minds.edges)
        fn(e);
}

// Both ends are used as indices into files, so this has to hold before an edge is passed to
// node_position.
bool valid(world::mind::Minds const& minds, world::mind::Edge const& e) { return e.from < minds.files.size() && e.to < minds.files.size(); }

mesh::Point as_mesh(gui::Point p) { return { p.x, p.y }; }

}

// Maps node coordinates from -1..1 to the floor; values beyond that are not clamped. y spreads
// between 28 below the top and 28 above the bottom. x spreads from the left margin to 24 short of
// the field circle at that height, so rows follow its curve. With centre_x -200, field_radius 1000
// and dy 600 the circle is at x = 600; for left 0, node.x = 0 then lands at 300.
gui::Point node_position(Layout const& l, world::mind::FileNode const& node)
{
    float y = l.top + 28 + (node.y + 1) / 2 * (l.bottom - l.top - 56);
    float dy = y - l.centre_y;
    // A row above or below the circle would give a negative root, so it falls back to the centre's
    // x. The max further down does the same for a row with no width left: its nodes all sit on the
    // left margin.
    float xb = l.centre_x + std::sqrt(std::max(0.0f, l.field_radius * l.field_radius - dy * dy));
    float left = l.left + 24;
    float x = left + std::max(0.0f, xb - 24 - left) * (node.x + 1) / 2;
    return { x, y };
}

// Positions are already the floor's own, unlike the dial's origin-centred meshes, so this one is
// drawn untransformed. Links go in first, then the trail, then the glyphs, which keeps the nodes
// on top of the lines that meet at them.
void build_field(mesh::MeshBuilder& builder, world::mind::Minds const& minds, Layout const& l, bool dark)
{
    auto at = [&](size_t i) { return as_mesh(node_position(l, minds.files[i])); };
    auto link = pair_rgba(0x403D37, 0xDED6C9, 0.7f, dark);
    // Points into the edges of minds, which stay put for the length of this call. The trail is
    // collected first because its look depends on how many moves there are in all.
    std::vector<world::mind::Edge const*> trail;
    for_all_edges(minds, [&](world::mind::Edge const& e) {
        if (!valid(minds, e))
            return;
        if (e.transition)
            trail.push_back(&e);
        else
            stroke(builder, at(e.from), at(e.to), 0.6f, link);
    });
    size_t n = trail.size();
    for (size_t i = 0; i < n; ++i) {
        auto const& e = *trail[i];
        // The last six moves are amber, the older ones grey. With 10 moves, 0 to 3 are grey and 4
        // to 9 amber; with six or fewer all are amber.
        if (n - i >= 7) {
            // The strength grows with the square of the position: move 3 of 10 gets 0.09 * 0.45 +
            // 0.08, about 0.12, and the oldest 0.08.
            float t = static_cast<float>(i) / static_cast<float>(n);
            stroke(builder, at(e.from), at(e.to), 0.75f, pair_rgba(0xA9A49C, 0x766F65, t * t * 0.45f + 0.08f, dark));
        } else {
            stroke(builder, at(e.from), at(e.to), 1.4f, amber_rgba(0.9f));
        }
    }
    for (auto const& node : minds.files) {
        auto p = as_mesh(node_position(l, node));
        float size;
        mesh::Color colour;
        // Tested before writes, so a directory keeps its small glyph even if it has been written
        // to.
        if (node.is_dir) {
            size = 1.4f;
            colour = pair_rgba(0x403D37, 0xDED6C9, 1, dark);
        } else if (node.writes != 0) {
            size = 2.6f;
            colour = pair_rgba(0xFFCB70, 0xC48D0E, 1, dark);
        } else {
            size = 2.2f;
            colour = pair_rgba(0xA9A49C, 0x766F65, 0.9f, dark);
        }
        builder.quad({ mesh::Point { p.x, p.y - size }, mesh::Point { p.x + size, p.y }, mesh::Point { p.x, p.y + size }, mesh::Point { p.x - size, p.y } },
            { colour, colour, colour, colour });
    }
}

// These parts change with the clock, so they stay out of the cached mesh, which would otherwise
// have to be rebuilt each frame. The focus marker comes last because its early returns end the
// method.
void paint_field_overlay(PaintArgs const& args, gui::Window& window)
{
    auto const& minds = args.minds;
    auto const& l = args.layout;
    std::uint64_t now = args.now;

    for (auto const& node : minds.files) {
        if (node.is_dir || node.last_at == 0)
            continue;
        // The times are unsigned: a stamp ahead of now counts as age 0 instead of wrapping to a
        // huge age.
        std::uint64_t age = now > node.last_at ? now - node.last_at : 0;
        if (age >= 2500)
            continue;
        // The ping widens from 3 to 12 as it fades over 2500 ms; at 1250 ms its radius is 7.5 and
        // its alpha 0.4.
        float a = 1 - static_cast<float>(age) / 2500;
        float r = (1 - a) * 9 + 3;
        auto p = node_position(l, node);
        window.paint_quad(gui::outline({ { p.x - r, p.y - r }, { 2 * r, 2 * r } }, amber_hsla(a * 0.8f), 1, r));
    }

    world::mind::Edge const* newest = nullptr;
    for_all_edges(minds, [&](world::mind::Edge const& e) {
        if (e.transition)
            newest = &e;
    });
    // Validity is checked only after the newest move is known. If that one has a bad end no dot is
    // drawn, rather than one for an older move.
    if (newest && valid(minds, *newest)) {
        // The dot takes 600 ms from one end to the other, so at 300 ms it is halfway; after that
        // it is gone.
        float p = now > newest->at ? static_cast<float>(now - newest->at) / 600 : 0.0f;
        if (p < 1) {
            auto a = node_position(l, minds.files[newest->from]);
            auto b = node_position(l, minds.files[newest->to]);
            gui::Point d { a.x + (b.x - a.x) * p, a.y + (b.y - a.y) * p };
            shadow_disc(window, d, 6, amber_hsla(0.9f), 10);
            window.paint_quad(gui::fill({ { d.x - 1.5f, d.y - 1.5f }, { 3, 3 } }, theme::pair(0xFFCB70, 0xC48D0E)));
        }
    }

    auto const& current = args.scene.current;
    if (!current || current->is_tokens())
        return;
    auto found = minds.files_by_path.find(current->detail);
    // A path that was never recorded has no place on the floor, and the stored index is checked
    // before use.
    if (found == minds.files_by_path.end() || found->second >= minds.files.size())
        return;
    auto const& node = minds.files[found->second];
    auto p = node_position(l, node);
    float e = theme::ease(std::min(args.scene.age / 0.35f, 1.0f));
    // The ring closes in from 25 at e = 0 to 7 at e = 1. The four hairs below start 2 outside it
    // and are 6 long, so they move in with it.
    float rho = (1 - e) * 18 + 7;
    shadow_disc(window, p, 8, amber_hsla(0.7f), 14);
    window.paint_quad(gui::outline({ { p.x - rho, p.y - rho }, { 2 * rho, 2 * rho } }, amber_hsla(1), 1, rho));
    window.paint_quad(gui::fill({ { p.x + rho + 2, p.y }, { 6, 1 } }, amber_hsla(1)));
    window.paint_quad(gui::fill({ { p.x - rho - 8, p.y }, { 6, 1 } }, amber_hsla(1)));
    window.paint_quad(gui::fill({ { p.x, p.y + rho + 2 }, { 1, 6 } }, amber_hsla(1)));
    window.paint_quad(gui::fill({ { p.x, p.y - rho - 8 }, { 1, 6 } }, amber_hsla(1)));
    paint_text(window, args.app, ellipsize_front(node.path, 40), theme::mono_font(false), theme::color(4), p.x + rho + 10, p.y - 20, 0.75f * theme::ui_font_size());
}

}
