// The factory's paint: the board layout, the shake, delivery bursts, the floor
// with its grid, and the scene itself: belt, dock, intake, crane, parcels in
// depth order, debris, rings, flashes and the focused parcel's label.

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "app/game/circle.h"
#include "app/kit/fonts.h"
#include "app/game/chips/table.h"
#include "app/game/factory/factory.h"
#include "app/game/factory/shapes.h"
#include "app/game/text.h"
#include "app/kit/motion.h"
#include "app/kit/theme.h"
#include "texts/i18n.h"

namespace game::factory {

namespace {

constexpr i18n::Message WAITING { "WAITING FOR THE FIRST PARCEL", "等待第一只纸箱", "最初の箱を待機中" };

// World coordinates on the floor plane, where larger x + y lies nearer the viewer. arm() and
// arm_back() take the same pedestal centre, so the arm stays on its base when these move.
constexpr float PEDESTAL_X = -0.55f, PEDESTAL_Y = -1.65f;
// PAD_HALF sizes the pad in build_intake (2 * 0.475 = 0.95 a side) and also bounds the test in
// shadows() that lets a shadow fall on the stack, so the two stay in step.
constexpr float PAD_X = -1.95f, PAD_Y = -0.6f, PAD_HALF = 0.475f;

// Yields only 0 or 1, which leaves 2 free as the mark of a mesh slot that holds nothing.
std::uint8_t appearance() { return theme::is_dark() ? 1 : 0; }

mesh::Point pt(ScreenOffset p) { return { p.x, p.y }; }

// Rebuilds the slot when its key or the appearance changed; an empty build stays at 2.
template<typename Build>
std::shared_ptr<gui::MeshData const> const& cached(MeshSlot& slot, std::array<std::int64_t, 3> key, Build&& build)
{
    // The mark 2 forces a build whatever the key says, so a slot whose last build came out empty
    // is tried again on the next call.
    if (slot.appearance == 2 || slot.key != key || slot.appearance != appearance()) {
        mesh::MeshBuilder builder;
        build(builder);
        auto finished = std::move(builder).finish();
        slot.key = key;
        slot.mesh = finished ? *finished : nullptr;
        slot.appearance = finished ? appearance() : 2;
        ++slot.builds;
    }
    return slot.mesh;
}

void paint_at(gui::Window& window, std::shared_ptr<gui::MeshData const> const& mesh, float x, float y, float opacity = 1)
{
    // A null mesh is the result of an empty build and simply paints nothing. Meshes are built
    // around the board's origin and only translated here, so moving the board needs no rebuild.
    if (mesh)
        window.paint_mesh(mesh, gui::Transform::translate({ x, y }), opacity);
}

// For shapes that change from frame to frame: the mesh is built, painted once and dropped, with no
// slot behind it. The builder is used up by the call.
void paint_built(gui::Window& window, mesh::MeshBuilder&& builder, float x, float y)
{
    if (auto mesh = std::move(builder).finish())
        window.paint_mesh(*mesh, gui::Transform::translate({ x, y }), 1);
}

// Parcel face colours, also the slabs' and the debris'.
mesh::Color face_top(float a = 1) { return shade::pick(0x7C776F, 0xEDE6DC, a); }
mesh::Color face_side(float a = 1) { return shade::pick(0x504C46, 0xD2C9BC, a); }
mesh::Color face_front(float a = 1) { return shade::pick(0x35322E, 0xA59D91, a); }
mesh::Color amber(float a) { return mesh::rgba(0xF8, 0xBA, 0x3F, a); }

gui::Hsla ink(float a = 1) { return theme::pair(0xF8F5F1, 0x1A150F, a); }
gui::Hsla muted(float a = 1) { return theme::pair(0xA9A49C, 0x766F65, a); }
gui::Hsla waiting_ink() { return theme::pair(0x7C776F, 0x8E867B, 1); }

// The side-face shade of walls and pedestal from darkest, middle and brightest stops.
mesh::Color wall_shade(float nx, float ny, mesh::Color dark, mesh::Color middle, mesh::Color bright)
{
    float v = 0.55f * nx + 0.25f * ny;
    if (v >= 0.55f)
        return shade::mix(middle, bright, std::min((v - 0.55f) * 4, 1.0f));
    return shade::mix(dark, middle, std::clamp((v - 0.25f) / 0.3f, 0.0f, 1.0f));
}

// Spans the wall over the floor line from p0 to p1 between heights z0 and z1; the z of the two
// points is ignored. The lower corners are dimmed to 86%, which shades the face towards its foot.
void vertical_face(mesh::MeshBuilder& b, float s, WorldPoint p0, WorldPoint p1, float z0, float z1, mesh::Color c)
{
    auto low = shade::dim(c, 0.86f);
    b.quad({ pt(iso({ p0.x, p0.y, z1 }, s)), pt(iso({ p1.x, p1.y, z1 }, s)), pt(iso({ p1.x, p1.y, z0 }, s)), pt(iso({ p0.x, p0.y, z0 }, s)) }, { c, c, low, low });
}

void flat_quad(mesh::MeshBuilder& b, float s, std::array<WorldPoint, 4> const& corners, mesh::Color c)
{
    b.quad({ pt(iso(corners[0], s)), pt(iso(corners[1], s)), pt(iso(corners[2], s)), pt(iso(corners[3], s)) }, { c, c, c, c });
}

// Cuts the track into short slices, sorts them from back to front and paints walls, top and rims
// slice by slice. There is no depth test, so only this order makes nearer stretches of belt cover
// farther ones.
void build_board(mesh::MeshBuilder& b, BoardMetrics const& m)
{
    float s = m.scale;
    auto const& track = m.track;
    // build_dock centres a box 1.3 wide on the track's end, so the belt stops half of that, 0.65,
    // before it.
    float end = track.total - 0.65f;
    struct Slice {
        float d0, d1, key;
        bool straight;
    };
    std::vector<Slice> slices;
    for (auto const& seg : track.segments) {
        float len = seg.length();
        bool straight = seg.shape == TrackSegment::Shape::Line;
        float piece = straight ? 0.5f : seg.a * PI / 16;
        // Straight runs get slices of at most 0.5: a length of 1.2 gives ceil(2.4) = 3 slices of
        // 0.4. The lower bound of one keeps the divisions by n below valid for a very short
        // segment.
        int n = std::max(int(std::ceil(len / piece)), 1);
        for (int i = 0; i < n; ++i) {
            float d0 = seg.start + len * float(i) / float(n), d1 = seg.start + len * float(i + 1) / float(n);
            if (d0 >= end)
                break;
            // The slice that straddles the belt's end is cut there; those starting beyond it were
            // already dropped by the break.
            d1 = std::min(d1, end);
            auto mid = track.sample((d0 + d1) / 2);
            // The key is x + y at the slice's middle, which grows towards the viewer.
            slices.push_back({ d0, d1, mid.x + mid.y, straight });
        }
    }
    // Stable, so slices with equal keys keep their order along the track and the picture does not
    // depend on the sort's whims.
    std::stable_sort(slices.begin(), slices.end(), [](Slice const& a, Slice const& c) { return a.key < c.key; });
    auto top = shade::pick(0x262420, 0x59534A, 1);
    auto darkest = shade::pick(0x171614, 0x1A150F, 1), middle = shade::pick(0x1E1D1A, 0x3A342C, 1), bright = shade::pick(0x35322E, 0x8E867B, 1);
    auto disc = shade::pick(0x35322E, 0x8E867B, 1), rim = shade::pick(0xC2BDB6, 0xFFFFFF, 0.35f, 0.5f);
    for (auto const& slice : slices) {
        auto a = track.sample(slice.d0), c = track.sample(slice.d1);
        // Steps sideways from the track along the perpendicular (-dy, dx) of its direction.
        // Offsets of 0.5 and -0.5 give a belt one unit wide at height BELT_Z.
        auto edge = [](TrackSample const& p, float o) { return WorldPoint { p.x - p.dy * o, p.y + p.dx * o, BELT_Z }; };
        WorldPoint al = edge(a, 0.5f), ar = edge(a, -0.5f), cl = edge(c, 0.5f), cr = edge(c, -0.5f);
        // The walls first so the belt top covers their upper seam.
        for (float side : { 1.0f, -1.0f }) {
            float nx = -a.dy * side, ny = a.dx * side;
            // A wall is visible only if its normal points towards the viewer, that is if x + y of
            // it is positive; the positive factor does not affect the sign. Walls facing away are
            // left out because nothing would cover them reliably.
            if (0.6124f * (nx + ny) <= 0)
                continue;
            auto face = wall_shade(nx, ny, darkest, middle, bright);
            if (side > 0)
                vertical_face(b, s, al, cl, 0, BELT_Z, face);
            else
                vertical_face(b, s, ar, cr, 0, BELT_Z, face);
            // Only straight slices carry a disc, set at the middle of the visible wall, so its
            // spacing follows the slice length chosen above.
            if (slice.straight) {
                auto const& p0 = side > 0 ? al : ar;
                auto const& p1 = side > 0 ? cl : cr;
                auto centre = iso({ (p0.x + p1.x) / 2, (p0.y + p1.y) / 2, 0.09f }, s);
                fill_ellipse(b, disc, centre.x, centre.y, 0.06f * s, 0.06f * s);
            }
        }
        flat_quad(b, s, { al, cl, cr, ar }, top);
        line(b, iso(al, s), iso(cl, s), rim);
        line(b, iso(ar, s), iso(cr, s), rim);
    }
}

void build_dock(mesh::MeshBuilder& b, BoardMetrics const& m)
{
    auto end = m.track.sample(m.track.total);
    float s = m.scale;
    // The large box comes first, since the small one stands on its top and has to be painted over
    // it.
    iso_box(b, 0, 0, s, { end.x, end.y, 0 }, { 1.3f, 1.3f, BELT_Z }, 0);
    iso_box(b, 0, 0, s, { end.x + 0.25f, end.y - 0.3f, BELT_Z }, { 0.5f, 0.5f, 0.42f }, 0);
    float ox = end.x + 0.25f, oy = end.y - 0.3f;
    // box_edges describes a box centred on the origin with its base at zero, so the projection
    // passed in moves it to where the small box stands.
    box_edges(b, { 0.5f, 0.5f, 0.42f }, [&](WorldPoint p) { return iso({ p.x + ox, p.y + oy, p.z + BELT_Z }, s); });
}

void build_intake(mesh::MeshBuilder& b, BoardMetrics const& m, std::uint64_t queued)
{
    float s = m.scale;
    // The two walls stand on the far sides, at -x and -y of the pad, and are painted before it so
    // that pad and slabs cover them.
    iso_box(b, 0, 0, s, { PAD_X - 0.62f, PAD_Y, 0 }, { 0.22f, 1.1f, 0.46f }, 0);
    iso_box(b, 0, 0, s, { PAD_X, PAD_Y - 0.62f, 0 }, { 1.1f, 0.22f, 0.46f }, 0);
    iso_box(b, 0, 0, s, { PAD_X, PAD_Y, 0 }, { 2 * PAD_HALF, 2 * PAD_HALF, 0.14f }, 0);
    BoxColors slab { face_top(), face_side(), face_front() };
    // Slabs are 0.05 thick and start on the pad's top at 0.14, so the third one sits at 0.24.
    // Going upwards lets each slab cover the top of the one below. paint_frame caps the count at 8
    // and puts it into the cache key.
    for (std::uint64_t i = 0; i < queued; ++i)
        iso_box(b, 0, 0, s, { PAD_X, PAD_Y, 0.14f + 0.05f * float(i) }, { 0.78f, 0.78f, 0.05f }, 0, slab);
}

void build_pedestal(mesh::MeshBuilder& b, BoardMetrics const& m)
{
    float s = m.scale;
    auto dark = shade::pick(0x504C46, 0x3A342C, 1), middle = shade::pick(0x7C776F, 0x59534A, 1), bright = shade::pick(0xA9A49C, 0x766F65, 1);
    constexpr float R = 0.42f, H = 0.28f;
    // The round side is made of 24 flat facets, each shaded by the normal at its middle angle;
    // those turned away from the viewer are skipped.
    for (int k = 0; k < 24; ++k) {
        float a0 = 2 * PI * float(k) / 24, a1 = 2 * PI * float(k + 1) / 24, am = (a0 + a1) / 2;
        float nx = std::cos(am), ny = std::sin(am);
        if (0.6124f * (nx + ny) <= 0)
            continue;
        vertical_face(b, s, { PEDESTAL_X + R * std::cos(a0), PEDESTAL_Y + R * std::sin(a0), 0 }, { PEDESTAL_X + R * std::cos(a1), PEDESTAL_Y + R * std::sin(a1), 0 },
            0, H, wall_shade(nx, ny, dark, middle, bright));
    }
    auto c = iso({ PEDESTAL_X, PEDESTAL_Y, H }, s);
    // A circle on the floor plane projects to an ellipse twice as wide as tall.
    float rx = R * s, ry = R * s * 0.5f;
    fill_ellipse(b, bright, c.x, c.y, rx, ry);
    // From PI to 2 * PI the sine is negative, and as screen y grows downwards this brightens only
    // the far half of the rim.
    stroke_arc(b, shade::pick(0xC2BDB6, 0xFFFFFF, 0.55f, 0.9f), c.x, c.y, rx, ry, PI, 2 * PI, 1);
}

struct Place {
    Projection const& p;
    gui::Point at(WorldPoint w) const { return p.project(w); }
};

// The parcel's look in coordinates relative to its anchor, unsquashed.
void build_parcel(mesh::MeshBuilder& b, Parcel const& parcel, float s)
{
    float w = parcel.length(), d = parcel.depth(), h = parcel.height();
    float hx = w / 2, hy = d / 2;
    auto P = [&](float x, float y, float z) { return pt(iso({ x, y, z }, s)); };
    auto top = face_top(), side = face_side(), front = face_front();
    auto side_low = shade::dim(side, 0.86f), front_low = shade::dim(front, 0.86f);
    // +y side face, +x side face, then the top.
    b.quad({ P(hx, hy, h), P(-hx, hy, h), P(-hx, hy, 0), P(hx, hy, 0) }, { side, side, side_low, side_low });
    b.quad({ P(hx, -hy, h), P(hx, hy, h), P(hx, hy, 0), P(hx, -hy, 0) }, { front, front, front_low, front_low });
    b.quad({ P(-hx, -hy, h), P(hx, -hy, h), P(hx, hy, h), P(-hx, hy, h) }, { top, top, top, top });

    auto tape = parcel.access ? amber(1) : shade::pick(0x403D37, 0x8E867B, 1);
    float ty = 0.11f * d;
    b.quad({ P(-hx, -ty, h), P(hx, -ty, h), P(hx, ty, h), P(-hx, ty, h) }, { tape, tape, tape, tape });
    auto tape_side = shade::mix(tape, front, 0.5f);
    // The tape hangs over the +x face from the top edge down to 35% of the height, so it covers
    // the upper 65%.
    float tz = h * (1 - 0.65f);
    b.quad({ P(hx, -ty, h), P(hx, ty, h), P(hx, ty, tz), P(hx, -ty, tz) }, { tape_side, tape_side, tape_side, tape_side });
    auto seam = shade::pick(0x000000, 0x3A342C, 0.5f);
    // The seam's width works out at 0.01 of the scale but at least 0.75: a scale of 60 gives 0.75,
    // a scale of 100 gives 1.
    line(b, iso({ -hx, 0, h }, s), iso({ hx, 0, h }, s), seam, std::max(0.05f * s * 0.2f, 0.75f));

    if (parcel.repeats >= 2) {
        // One line fewer than the repeats, at most three: 2 repeats draw one line, 4 or more draw
        // three. Painter::parcel puts the same capped number into the cache key, so 4 and 40
        // repeats share a mesh.
        std::uint32_t strata = std::min<std::uint32_t>(parcel.repeats - 1, 3);
        auto strata_color = shade::pick(0x1E1D1A, 0x8E867B, 0.7f);
        for (std::uint32_t i = 1; i <= strata; ++i) {
            // Divides the height evenly: three lines lie at a quarter, a half and three quarters
            // of it.
            float z = h * float(i) / float(strata + 1);
            line(b, iso({ hx, -hy, z }, s), iso({ hx, hy, z }, s), strata_color);
            line(b, iso({ hx, hy, z }, s), iso({ -hx, hy, z }, s), strata_color);
        }
    }

    auto card = shade::pick(0xDEDAD4, 0xFFFDFB, 1);
    // cw and ch are half extents. The card is half the parcel's length wide but no more than 0.42,
    // and 45% of its height tall. Its centre at -0.12 of the length is repeated in Painter::parcel
    // for the icon and the dot, so change them together.
    float cx = -0.12f * w, cw = std::min(0.5f * w, 0.42f) / 2, ch = 0.45f * h / 2;
    std::array<mesh::Point, 4> corners { P(cx - cw, hy, h / 2 + ch), P(cx + cw, hy, h / 2 + ch), P(cx + cw, hy, h / 2 - ch), P(cx - cw, hy, h / 2 - ch) };
    b.quad(corners, { card, card, card, card });
    b.stroke_quad(corners, shade::outline(), 0.75f);
    box_edges(b, { w, d, h }, [&](WorldPoint p) { return iso(p, s); });
}

// Lives for one paint_frame call and only borrows what it refers to. The badge count therefore
// starts at zero in each frame.
struct Painter {
    Factory& f;
    BoardMetrics const& m;
    Projection const& place;
    gui::Window& window;
    gui::App& app;
    int badges { 0 };
    float font { 0 };

    float s() const { return place.scale; }

    // Paints the cached body first, then lays the parcel's own icon, variant dot and repeat badge
    // over it. Their offsets from the anchor are scaled by the same squash, so they stay in place
    // on a deformed body.
    void parcel(Parcel const& p)
    {
        auto pose = parcel_pose(p, m.track);
        auto anchor = place.project(pose);
        auto sq = f.squash(p);
        // The appearance is part of the key, so dark and light meshes can sit side by side in the
        // cache and a theme switch needs no clearing.
        ParcelLook look { p.size, p.kind, p.repeats >= 1 ? std::min<std::uint64_t>(p.repeats - 1, 3) : 0, p.access, appearance() };
        auto& cache = f.caches.parcels;
        // The scale is not part of the key, so one change of it makes the whole cache stale.
        if (f.caches.parcel_scale != s()) {
            cache.clear();
            f.caches.parcel_scale = s();
        }
        auto it = cache.find(look);
        if (it == cache.end()) {
            mesh::MeshBuilder b;
            build_parcel(b, p, s());
            auto finished = std::move(b).finish();
            // An empty build is stored as null and found again next time, so unlike a MeshSlot it
            // is not retried.
            it = cache.emplace(look, finished ? *finished : nullptr).first;
        }
        // The squash scales around the anchor at the parcel's base, so the box deforms without
        // leaving the surface it stands on.
        if (it->second)
            window.paint_mesh(it->second, gui::Transform { sq.h, 0, 0, sq.v, anchor.x, anchor.y }, 1);

        float w = p.length(), d = p.depth(), h = p.height();
        // The icon sits on the label card of the +y face.
        float icon = std::round(std::min(w, d) * 0.42f * s());
        // The size is rounded before this test: 0.45 * 0.42 at a scale of 40 is 7.56, becomes 8
        // and is still painted. Smaller icons are left out.
        if (icon >= 8) {
            auto c = iso({ -0.12f * w, d / 2, h / 2 }, s());
            auto tool = chips::tool_icon(p.tool, p.group);
            // Laid on the face: its x axis along the world's x, its y axis down the world's z, as the projection draws them.
            gui::Transform face { 0.70710677f * sq.h, 0, 0.35355338f * sq.v, 0.86603f * sq.v, 0, 0 };
            chips::paint_icon(window, app, tool, theme::pair(0x403D37, 0x59534A, 1), { anchor.x + c.x * sq.h, anchor.y + c.y * sq.v }, icon, icon, face);
        }
        // Variant 0 has no dot. Others cycle through eight theme colours: variants 1 to 8 take
        // indices 63 to 70, and 9 starts again at 63. The dot is centred on the card's upper edge,
        // 0.225 of the height above the middle.
        if (p.variant != 0) {
            auto dot = iso({ -0.12f * w, d / 2, h / 2 + 0.225f * h }, s());
            float r = 0.05f * s();
            window.paint_quad(gui::fill({ { anchor.x + dot.x * sq.h - r, anchor.y + dot.y * sq.v - r }, { 2 * r, 2 * r } },
                theme::color(std::uint8_t(63 + (p.variant - 1) % 8)), r));
        }
        // At most 16 badges are painted per frame, and they go to the parcels painted first, which
        // are those farther back.
        if (p.repeats >= 2 && badges < 16) {
            ++badges;
            float size = 0.75f * 0.85f * theme::ui_font_size();
            auto at = iso({ w / 2, 0, h / 2 }, s());
            chips::paint_text(window, app, fmt::format("×{}", p.repeats), theme::mono_font(false), ink(0.85f), anchor.x + at.x * sq.h,
                anchor.y + at.y * sq.v - 0.6f * size - 0.6f * size, 0.5f, size);
        }
    }

    // Collects the shadows in one mesh that paint_frame paints before any parcel, so a shadow
    // cannot darken a neighbouring box.
    void shadows()
    {
        mesh::MeshBuilder b;
        bool dark = theme::is_dark();
        for (auto const& p : f.parcels) {
            auto pose = parcel_pose(p, m.track);
            float surface = BELT_Z;
            // Only waiting or carried parcels can be off the belt. Over the pad the shadow falls
            // on the stack's top, near the belt's start on the belt, and elsewhere on the floor.
            if (p.state == ParcelState::Waiting || p.state == ParcelState::Carried) {
                if (std::abs(pose.x - PAD_X) <= PAD_HALF && std::abs(pose.y - PAD_Y) <= PAD_HALF)
                    surface = f.intake_height;
                else if (pose.x >= -1.1f && std::abs(pose.y) <= 0.5f)
                    surface = BELT_Z;
                else
                    surface = 0;
            }
            float h = p.height();
            float gap = std::max(pose.z - surface, 0.0f);
            // The shadow thins as the parcel rises: in the dark theme 0.55 at rest becomes 0.55 /
            // 2.5 = 0.22 at a gap of one unit.
            float alpha = (dark ? 0.55f : 0.22f) / (1 + 1.5f * gap);
            auto c = shade::pick(0x000000, 0x1A150F, alpha);
            // Shifted towards the back in proportion to the parcel's height; a height of 0.4 moves
            // it by 0.025 in x and 0.055 in y.
            float x = pose.x - 0.0625f * h, y = pose.y - 0.1375f * h;
            float hx = p.length() / 2, hy = p.depth() / 2;
            flat_quad(b, s(), { WorldPoint { x - hx, y - hy, surface }, { x + hx, y - hy, surface }, { x + hx, y + hy, surface }, { x - hx, y + hy, surface } }, c);
        }
        paint_built(window, std::move(b), place.origin_x, place.origin_y);
    }

    // The crane as the arm on its pedestal: shoulder, elbow, wrist above the claw.
    struct Arm {
        float yaw;
        WorldPoint shoulder, elbow, wrist, hand;
    };
    // Solves a two-link arm with both links 1.3 long. The yaw turns a vertical plane towards the
    // crane's position, and shoulder, elbow and wrist are then found inside that plane from
    // distance and elevation.
    Arm arm() const
    {
        Arm a;
        a.hand = { f.crane_x, f.crane_y, f.crane_z };
        a.yaw = std::atan2(f.crane_y - PEDESTAL_Y, f.crane_x - PEDESTAL_X);
        a.shoulder = { PEDESTAL_X, PEDESTAL_Y, 0.8f };
        // The wrist is aimed 0.28 above the hand; arm_front fills the space between them with a
        // band.
        WorldPoint target { f.crane_x, f.crane_y, f.crane_z + 0.28f };
        float r = std::hypot(target.x - a.shoulder.x, target.y - a.shoulder.y), dz = target.z - a.shoulder.z;
        // Kept above zero and below the full reach of 2.6, so the elbow keeps a bend. If the
        // target is farther away, the wrist stops at 2.499 in its direction while the hand stays
        // at the crane's position.
        float dist = std::clamp(std::hypot(r, dz), 0.101f, 2.499f);
        float elevation = std::atan2(dz, r);
        // Shoulder, elbow and wrist form an isosceles triangle, so the angle at the shoulder has
        // the cosine (dist / 2) / 1.3; a distance of 1.3 gives 60 degrees. Adding it to the
        // elevation picks the solution with the elbow above the line to the wrist.
        float lift = elevation + std::acos(std::clamp(dist / (2 * 1.3f), -1.0f, 1.0f));
        float cy = std::cos(a.yaw), sy = std::sin(a.yaw);
        a.elbow = { a.shoulder.x + 1.3f * std::cos(lift) * cy, a.shoulder.y + 1.3f * std::cos(lift) * sy, a.shoulder.z + 1.3f * std::sin(lift) };
        a.wrist = { a.shoulder.x + dist * std::cos(elevation) * cy, a.shoulder.y + dist * std::cos(elevation) * sy, a.shoulder.z + dist * std::sin(elevation) };
        return a;
    }

    // Paints the part of the arm that belongs behind a held parcel: turntable, both links and the
    // lamp. The wrist joint is left to arm_front.
    void arm_back(Arm const& a, bool has_target)
    {
        mesh::MeshBuilder b;
        iso_box(b, 0, 0, s(), { PEDESTAL_X, PEDESTAL_Y, 0.28f }, { 0.5f, 0.36f, 0.22f }, a.yaw);
        auto sh = iso(a.shoulder, s()), el = iso(a.elbow, s()), wr = iso(a.wrist, s());
        auto base = iso({ PEDESTAL_X, PEDESTAL_Y, 0.5f }, s());
        shaded_band(b, base.x, base.y, sh.x, sh.y, 0.16f * s());
        shaded_band(b, sh.x, sh.y, el.x, el.y, 0.14f * s());
        shaded_band(b, el.x, el.y, wr.x, wr.y, 0.12f * s());
        joint_disc(b, sh.x, sh.y, 0.1f * s());
        joint_disc(b, el.x, el.y, 0.09f * s());
        // The lamp sits on the turntable's top, 0.28 + 0.22 = 0.5 high, on the side turned away
        // from the load.
        auto lamp = iso({ PEDESTAL_X - 0.14f * std::cos(a.yaw), PEDESTAL_Y - 0.14f * std::sin(a.yaw), 0.5f }, s());
        fill_ellipse(b, amber(has_target ? 1.0f : 0.2f), lamp.x, lamp.y, 0.06f * s(), 0.03f * s());
        paint_built(window, std::move(b), place.origin_x, place.origin_y);
        if (has_target) {
            gui::Point c { place.origin_x + lamp.x, place.origin_y + lamp.y };
            float r = 0.06f * s();
            // Two glows over the lamp, a wide faint one and a tight brighter one. They are
            // shadows, not mesh quads, and so need window coordinates with the origin added.
            window.paint_shadows({ { c.x - r, c.y - r }, { 2 * r, 2 * r } }, gui::Corners<float>::all(r),
                { gui::BoxShadow { theme::rgb_to_hsla(0xF8BA3F, 0.6f), {}, 16, 0, false } });
            window.paint_shadows({ { c.x - 6, c.y - 6 }, { 12, 12 } }, gui::Corners<float>::all(6), { gui::BoxShadow { theme::rgb_to_hsla(0xF8BA3F, 0.8f), {}, 6, 0, false } });
        }
    }

    // Paints hand, wrist and fingers after the held parcel, so the gripper lies over the box it
    // grips.
    void arm_front(Arm const& a)
    {
        mesh::MeshBuilder b;
        auto h = a.hand;
        iso_box(b, 0, 0, s(), { h.x, h.y, h.z }, { 0.34f, 0.22f, 0.06f }, a.yaw);
        auto from = iso({ h.x, h.y, h.z + 0.06f }, s()), wr = iso(a.wrist, s());
        shaded_band(b, from.x, from.y, wr.x, wr.y, 0.08f * s());
        joint_disc(b, wr.x, wr.y, 0.09f * s() * 0.5f);
        // Fingers on either side across the yaw, spread by the claw opening.
        float px = -std::sin(a.yaw), py = std::cos(a.yaw);
        // The extra 0.025 is half a finger's thickness, so the inner sides end up exactly the
        // opening apart: 0.4 puts the finger centres 0.225 from the middle. The opening is not
        // drawn narrower than 0.1.
        float half = std::max(f.claw_opening, 0.1f) / 2 + 0.025f;
        for (float side : { -1.0f, 1.0f })
            iso_box(b, 0, 0, s(), { h.x + px * half * side, h.y + py * half * side, h.z - 0.2f }, { 0.16f, 0.05f, 0.2f }, a.yaw);
        paint_built(window, std::move(b), place.origin_x, place.origin_y);
    }

    // Three lines at the lower left of the inner area, 1.5 font sizes apart: tool with its counts,
    // target, then id, size pips and tokens. cx advances by the width that paint_text returns, so
    // optional pieces close up when absent.
    void label(Parcel const& p)
    {
        float L = 1.5f * font;
        float x = m.inner_x;
        float y = m.inner_y + m.inner_h - 3 * L;
        auto mono = theme::mono_font(false);
        float cx = x;
        cx += chips::paint_text(window, app, p.tool, theme::mono_font(true), ink(), cx, y, 0, font);
        if (p.repeats >= 2)
            cx += chips::paint_text(window, app, fmt::format(" ×{}", p.repeats), mono, ink(), cx, y, 0, font);
        if (p.retargets != 0)
            chips::paint_text(window, app, fmt::format(" +{}", p.retargets), mono, muted(), cx, y, 0, font);
        chips::paint_text(window, app, ellipsize_front(p.target, 36), mono, muted(), x, y + L, 0, font);
        float y3 = y + 2 * L;
        cx = x + chips::paint_text(window, app, fmt::format("#{}  ", p.id), mono, muted(), x, y3, 0, font);
        float pip = 0.6f * font, gap = 0.2f * font;
        float py = y3 + (1.2f * font - pip) / 2;
        // After a growth of at least 0.08 the lit pips turn amber until the clock has moved on by
        // 0.25.
        bool grew = p.grow_pulse >= 0.08f && f.clock - p.grow_time < 0.25f;
        for (std::uint64_t i = 0; i < 6; ++i) {
            // Size counts from zero, so size 0 lights one pip and size 5 lights the whole row of
            // six.
            gui::Hsla c = i <= p.size ? (grew ? theme::rgb_to_hsla(0xF8BA3F, 1) : ink()) : theme::pair(0x7C776F, 0x8E867B, 0.5f);
            window.paint_quad(gui::fill({ { cx, py }, { pip, pip } }, c));
            cx += pip + gap;
        }
        // The loop leaves one gap too many behind the last pip; it is taken back because the text
        // starts with a space of its own.
        chips::paint_text(window, app, fmt::format(" {}", compact_count(p.tokens)), mono, muted(), cx - gap, y3, 0, font);
    }
};

}

// Paints strictly from back to front: board, chevrons, dock, intake, shadows, the parcels behind
// the crane, the crane with its load, the parcels before it, then effects and label. Later paint
// covers earlier paint, so moving a step changes what hides what.
void paint_frame(Factory& f, BoardMetrics const& m, Projection const& place, world::mind::Minds const& activity, GameContext const& context,
    fx::Effects const& effects, gui::Window& window, gui::App& app)
{
    float s = place.scale;
    // The keys hold the scale in hundredths and the board's shape in one number: 3 rows with a row
    // length of 7.5 give 3000 + 75 = 3075.
    std::int64_t k0 = key_round(s * 100), k1 = key_round(m.row_length * 10) + std::int64_t(m.rows) * 1000;
    std::uint64_t slabs = std::min<std::uint64_t>(context.queued, 8);
    Painter painter { f, m, place, window, app, 0, 0.75f * theme::ui_font_size() };

    paint_at(window, cached(f.caches.board, { k0, k1, 0 }, [&](mesh::MeshBuilder& b) { build_board(b, m); }), place.origin_x, place.origin_y);

    auto& c = f.caches;
    // Does by hand what cached() does for a single mesh, because the eight animation frames are
    // built and replaced together.
    if (c.chevron_appearance != appearance() || c.chevron_key != std::array<std::int64_t, 3> { k0, k1, 0 }) {
        auto built = chevron_meshes(m, 0, 8);
        // Emptied first, so frames of the old scale or theme cannot remain if fewer come back.
        c.chevrons = {};
        for (size_t i = 0; i < built.size() && i < c.chevrons.size(); ++i)
            c.chevrons[i] = built[i];
        c.chevron_key = { k0, k1, 0 };
        c.chevron_appearance = appearance();
        ++c.chevron_builds;
    }
    // Splits one chevron pitch into eight frames: a phase of half a pitch shows frame 4. The cap
    // at 7 catches a phase that reaches the full pitch. With reduced motion the chevrons rest at
    // frame 0.
    size_t frame = f.reduce_motion ? 0 : size_t(std::min(int(std::floor(f.belt_phase / CHEVRON_PITCH * 8)), 7));
    paint_at(window, c.chevrons[std::max<size_t>(frame, 0)], place.origin_x, place.origin_y);

    paint_at(window, cached(c.dock, { k0, k1, 0 }, [&](mesh::MeshBuilder& b) { build_dock(b, m); }), place.origin_x, place.origin_y);

    bool shipping = std::any_of(f.parcels.begin(), f.parcels.end(), [](Parcel const& p) { return p.state == ParcelState::Delivered; });
    {
        auto end = m.track.sample(m.track.total);
        auto lamp = iso({ end.x - 0.42f, end.y + 0.42f, BELT_Z }, s);
        mesh::MeshBuilder b;
        // The lamp follows the deliveries, so it is built apart from the dock, whose cached mesh
        // would otherwise have to be rebuilt at each change.
        fill_ellipse(b, amber(shipping ? 1.0f : 0.25f), lamp.x, lamp.y, 0.12f * s, 0.06f * s);
        paint_built(window, std::move(b), place.origin_x, place.origin_y);
    }

    paint_at(window, cached(c.intake, { k0, k1, std::int64_t(slabs) }, [&](mesh::MeshBuilder& b) { build_intake(b, m, slabs); }), place.origin_x,
        place.origin_y);
    // Only eight slabs are drawn, and the rest is given as a number: 11 queued show 8 slabs and
    // "+3".
    if (context.queued > 8) {
        chips::paint_text(window, app, fmt::format("+{}", context.queued - 8), theme::mono_font(false), muted(), place.origin_x - 1.6617f * s,
            place.origin_y - 1.02281f * s, 1, painter.font);
    }

    painter.shadows();

    // The held parcel is drawn between the arm's back and its gripper.
    Parcel const* held = nullptr;
    if (f.crane_busy) {
        // A waiting parcel counts as held once the crane's progress passes 0.22, before its state
        // turns to Carried, so the fingers are already drawn around it. find() can come back
        // empty, hence the check.
        if (auto const* p = f.find(f.crane_parcel); p && (p->state == ParcelState::Carried || (p->state == ParcelState::Waiting && f.crane_progress > 0.22f)))
            held = p;
    }
    struct Order {
        float key;
        std::uint64_t id;
        size_t index;
    };
    std::vector<Order> order;
    for (size_t i = 0; i < f.parcels.size(); ++i) {
        auto const& p = f.parcels[i];
        // Compares addresses, which relies on find() returning a pointer into f.parcels. The held
        // parcel is painted with the arm and would otherwise appear twice.
        if (&p == held)
            continue;
        auto pose = parcel_pose(p, m.track);
        order.push_back({ pose.x + pose.y, p.id, i });
    }
    std::sort(order.begin(), order.end(), [](Order const& a, Order const& b) {
        if (a.key != b.key)
            return a.key < b.key;
        // The id settles equal depths. std::sort is not stable, and without a fixed rule
        // overlapping parcels could swap places between frames.
        return a.id < b.id;
    });
    // Parcels up to 0.3 in front of the crane's x + y still go behind the arm; those from split
    // onwards are painted after it.
    float threshold = f.crane_x + f.crane_y + 0.3f;
    size_t split = 0;
    while (split < order.size() && order[split].key <= threshold)
        painter.parcel(f.parcels.at(order[split++].index));

    paint_at(window, cached(c.pedestal, { k0, k1, 0 }, [&](mesh::MeshBuilder& b) { build_pedestal(b, m); }), place.origin_x, place.origin_y);
    auto arm = painter.arm();
    painter.arm_back(arm, f.crane_busy);
    if (held)
        painter.parcel(*held);
    painter.arm_front(arm);
    for (size_t i = split; i < order.size(); ++i)
        painter.parcel(f.parcels.at(order[i].index));

    mesh::MeshBuilder dynamic;
    for (auto const& p : f.parcels) {
        if (p.state != ParcelState::Delivered)
            continue;
        // The amber sheen on a delivered parcel's top grows to half opacity within 0.14 of its
        // lift time: at 0.07 it is 0.25. Before the lift the value is negative and is cut to zero
        // below.
        float a = std::min((f.clock - p.lift) / 0.14f, 1.0f) * 0.5f;
        auto pose = parcel_pose(p, m.track);
        auto sq = f.squash(p);
        // Uses the same squash as the parcel's mesh, so the sheen stays on its top face.
        float hx = p.length() / 2 * sq.h, hy = p.depth() / 2 * sq.h, z = pose.z + p.height() * sq.v;
        flat_quad(dynamic, s, { WorldPoint { pose.x - hx, pose.y - hy, z }, { pose.x + hx, pose.y - hy, z }, { pose.x + hx, pose.y + hy, z }, { pose.x - hx, pose.y + hy, z } },
            amber(std::max(a, 0.0f)));
    }
    for (auto const& d : f.sparks) {
        std::array<mesh::Color, 3> colors { face_top(), face_side(), face_front() };
        // Debris stays opaque until age 0.42 and then fades to nothing at 0.7.
        float alpha = std::clamp((1 - d.age / 0.7f) / 0.4f, 0.0f, 1.0f);
        // d.color has to be 0, 1 or 2, as at() throws for anything else.
        auto col = colors.at(d.color);
        // Scales the channels along with the alpha, which gives a premultiplied colour.
        col = { col.r * alpha, col.g * alpha, col.b * alpha, alpha };
        auto centre = iso({ d.x, d.y, d.z + BELT_Z }, s);
        float hw = d.size * s / 2, hh = d.size * 0.6f * s / 2;
        float ca = std::cos(d.rotation), sa = std::sin(d.rotation);
        auto corner = [&](float x, float y) { return mesh::Point { centre.x + x * ca - y * sa, centre.y + x * sa + y * ca }; };
        dynamic.quad({ corner(-hw, -hh), corner(hw, -hh), corner(hw, hh), corner(-hw, hh) }, { col, col, col, col });
    }
    for (auto const& r : f.rings) {
        float t = theme::ease(r.age / 0.35f);
        auto centre = iso({ r.x, r.y, r.height }, s);
        // The ring widens from a radius of 0.3 by up to 1.4 along the easing curve while its
        // opacity falls evenly to zero at age 0.35. Half the height makes it a circle lying on the
        // floor plane.
        float rx = (0.3f + 1.4f * t) * s;
        stroke_arc(dynamic, shade::pick(0xF8F5F1, 0x1A150F, (1 - r.age / 0.35f) * 0.5f), centre.x, centre.y, rx, rx / 2, 0, 2 * PI, 1.5f);
    }
    paint_built(window, std::move(dynamic), place.origin_x, place.origin_y);

    for (auto const& fl : f.flashes) {
        auto c = place.project({ fl.x, fl.y, fl.height });
        float r = fl.extent * 0.6f * s;
        // Squared when used, so the glow drops quickly: at half its life it is 0.6 * 0.25 = 0.15.
        // The square would grow again past 0.22, so a flash has to leave the list by then.
        float fade = 1 - fl.age / 0.22f;
        window.paint_shadows({ { c.x - r, c.y - r }, { 2 * r, 2 * r } }, gui::Corners<float>::all(r),
            { gui::BoxShadow { theme::rgb_to_hsla(0xF8BA3F, 0.6f * fade * fade), {}, 12 * float(fl.size) + 30, 0, false } });
    }

    bool light = !theme::is_dark();
    for (auto const& e : effects.list()) {
        // The list can hold effects of other kinds, which are passed over. Particles are painted
        // with the identity transform and so do not move with the board's shake.
        if (e.kind == EFFECT_KIND && e.burst)
            ui::paint_particles(window, *e.burst, gui::Transform::identity(), fx::Effects::elapsed(e), 1, light);
    }

    if (f.focus_set) {
        // The focused parcel may be gone by now, in which case no label is painted.
        if (auto const* p = f.find(f.focus_parcel))
            painter.label(*p);
    }
    // Where the focused parcel's label goes, on the open floor: over the belt field it would cross the belts.
    if (activity.tool_uses == 0 && f.parcels.empty())
        chips::paint_text(window, app, i18n::pick(WAITING), theme::mono_font(false), waiting_ink(), m.inner_x, m.inner_y + m.inner_h - 3 * 1.5f * painter.font, 0,
            painter.font);
}

// Lays out the board for the given bounds, works out the shake, then paints background, grid and
// scene inside one clip.
void Factory::paint(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, gui::Window& window,
    gui::App& app)
{
    // Refreshed before anything else, because the shake below and the chevrons in paint_frame read
    // it.
    reduce_motion = motion::reduce_motion();
    gui::Bounds board { { bounds.origin.x, bounds.origin.y + context.top_inset },
        { bounds.size.width, std::max(bounds.size.height - context.top_inset - context.bottom_inset, 0.0f) } };
    auto m = board_metrics(board, context.covered);
    float dy = 0;
    // A damped swing whose height grows with the size: size 5 starts from (5 - 2) * 2 / 3 = 2 and
    // size 2 does not move at all. It falls to about 37% after 0.07.
    if (!reduce_motion && shake)
        dy = std::sin(87.9646f * shake->time) * (float(shake->size) - 2) * 2.0f / 3.0f * std::exp(-shake->time / 0.07f);
    // The shake moves only the origin and not the metrics, so the cached meshes stay valid while
    // the board swings.
    Projection place { m.origin_x, m.origin_y + dy, m.scale };
    // Called before the painting, so whatever it adds to the effects can show in this same frame.
    burst_deliveries(place, effects);

    window.with_content_mask(gui::ContentMask { bounds }, [&] {
        window.paint_quad(gui::fill(bounds, theme::pair(0x0F0E0C, 0xFCFAF6, 1)));
        std::array<std::int64_t, 3> key { key_round(100 * m.scale), std::int64_t(m.rows) * 1000 + key_round(10 * m.row_length), 0 };
        auto const& grid = cached(caches.grid, key, [&](mesh::MeshBuilder& b) {
            auto color = shade::pick(0xF8F5F1, 0x1A150F, 0.07f, 0.08f);
            // The grid reaches a little past the belts: 3 rows give ceil(2 * 1.75 + 1.8) = 6 and a
            // row length of 7.5 gives ceil(10.1) = 11.
            int x_end = int(std::ceil(m.row_length + 2.6f)), y_end = int(std::ceil(float(m.rows - 1) * 1.75f + 1.8f));
            for (int x = -4; x <= x_end; ++x) {
                for (int y = -4; y <= y_end; ++y) {
                    auto p = iso({ float(x), float(y), 0 }, m.scale);
                    // Each grid point is a small plus of fixed size, 3 across at any scale.
                    line(b, { p.x - 1.5f, p.y }, { p.x + 1.5f, p.y }, color);
                    line(b, { p.x, p.y - 1.5f }, { p.x, p.y + 1.5f }, color);
                }
            }
        });
        paint_at(window, grid, place.origin_x, place.origin_y);
        // Without room for the board only the background and the grid are painted.
        if (m.room)
            paint_frame(*this, m, place, activity, context, effects, window, app);
    });
    // Moved last, since the painting above still reads m by reference.
    metrics = std::move(m);
}

}
