#include "gui/renderer/batches.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>

#include "base/hash.h"

namespace gui::render {

namespace {

void put(float (&out)[4], float a, float b, float c, float d)
{
    out[0] = a, out[1] = b, out[2] = c, out[3] = d;
}

void put(float (&out)[4], Bounds const& b) { put(out, b.origin.x, b.origin.y, b.size.width, b.size.height); }
void put(float (&out)[4], Corners<float> const& c) { put(out, c.top_left, c.top_right, c.bottom_right, c.bottom_left); }
void put(float (&out)[4], Rgba c) { put(out, c.r, c.g, c.b, c.a); }

struct Fill {
    float color0[4], color1[4], grad[4];
    float space;
};

Fill fill_of(Background const& bg)
{
    Fill f {};
    if (bg.kind == Background::Kind::Solid) {
        put(f.color0, to_rgba(bg.solid));
        put(f.color1, to_rgba(bg.solid));
        put(f.grad, 0, 0, 0, 1);
        f.space = 0;
    } else {
        put(f.color0, to_rgba(bg.stops[0].color));
        put(f.color1, to_rgba(bg.stops[1].color));
        put(f.grad, 1, bg.angle * std::numbers::pi_v<float> / 180.f, bg.stops[0].percentage, bg.stops[1].percentage);
        // Two stops of one colour (a fade) mix to that colour in either space; the shader's
        // Oklab round trip costs a fade's every pixel three powers and three cube roots.
        bool one_colour = f.color0[0] == f.color1[0] && f.color0[1] == f.color1[1] && f.color0[2] == f.color1[2];
        f.space = bg.color_space == ColorSpace::Oklab && !one_colour ? 1.f : 0.f;
    }
    return f;
}

bool is_visible(Background const& bg)
{
    if (bg.kind == Background::Kind::Solid)
        return bg.solid.a > 0;
    return bg.stops[0].color.a > 0 || bg.stops[1].color.a > 0;
}

// Opaque quads that count as covers: at least this big (logical px²), at most this many
// looked at, the last drawn first.
constexpr float kLeastCover = 64 * 64;
constexpr size_t kMostCovers = 32;
// Glows at least this big (device px²) are kept between frames.
constexpr float kLeastKeptGlow = 256 * 256;

bool is_opaque(Background const& bg)
{
    if (bg.kind == Background::Kind::Solid)
        return bg.solid.a >= 1;
    return bg.stops[0].color.a >= 1 && bg.stops[1].color.a >= 1;
}

// Whether the box can show anything inside the mask and the viewport.
bool reaches(Bounds const& b, ContentMask const& mask, Size viewport)
{
    Bounds view { { 0, 0 }, viewport };
    return !b.is_empty() && !b.intersect(mask.bounds).is_empty() && !b.intersect(view).is_empty();
}

std::uint64_t point_key(Point p) { return std::uint64_t(std::bit_cast<std::uint32_t>(p.x)) << 32 | std::bit_cast<std::uint32_t>(p.y); }

Bounds shrink(Bounds b, float by)
{
    float w = b.size.width - 2 * by, h = b.size.height - 2 * by;
    if (w <= 0 || h <= 0)
        return { b.center(), { 0, 0 } };
    return { { b.origin.x + by, b.origin.y + by }, { w, h } };
}

// Where a box drawn at `scale` paints every pixel it touches in full, inside corners of
// `radius`: a square box's edge on a device pixel's boundary paints its pixels whole, any
// other edge leaves the pixel it cuts partly covered.
Bounds inner_box(Bounds b, float radius, float scale)
{
    auto whole = [scale, radius](float x) { return radius == 0 && std::abs(x * scale - std::round(x * scale)) < 1e-3f; };
    float left = b.left(), top = b.top(), right = b.right(), bottom = b.bottom();
    left += radius + (whole(left) ? 0 : 1), top += radius + (whole(top) ? 0 : 1);
    right -= radius + (whole(right) ? 0 : 1), bottom -= radius + (whole(bottom) ? 0 : 1);
    if (right <= left || bottom <= top)
        return { b.center(), { 0, 0 } };
    return { { left, top }, { right - left, bottom - top } };
}

// FNV-1a over raw bytes; the records are plain floats, so equal bytes mean equal drawing.
struct Digest {
    std::uint64_t value { 0xcbf29ce484222325ull };
    // A word at a time: a frame digests every vertex it draws, and bytes one by one cost
    // more than drawing them. Each step is a bijection of the value, so inputs that differ in
    // one word never meet.
    void add(void const* data, size_t size)
    {
        auto const* p = static_cast<unsigned char const*>(data);
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            mix(word);
        }
        if (i < size) {
            std::uint64_t word = 0;
            std::memcpy(&word, p + i, size - i);
            mix(word ^ (std::uint64_t(size - i) << 56));
        }
    }
    void mix(std::uint64_t word)
    {
        value = (value ^ word) * 0x9e3779b97f4a7c15ull;
        value ^= value >> 32;
    }
    template<typename T>
    void add(T const& v) { add(&v, sizeof v); }
};

Bounds grow(Bounds b, float by) { return { { b.origin.x - by, b.origin.y - by }, { b.size.width + 2 * by, b.size.height + 2 * by } }; }

Bounds unite(Bounds a, Bounds b)
{
    if (a.is_empty())
        return b;
    if (b.is_empty())
        return a;
    float l = std::min(a.left(), b.left()), t = std::min(a.top(), b.top());
    float r = std::max(a.right(), b.right()), bo = std::max(a.bottom(), b.bottom());
    return { { l, t }, { r - l, bo - t } };
}

// What of `b` lies outside `cover`, where that is a box: all of `b` when `cover` takes a
// corner or the middle of it, none when it takes it whole.
Bounds trim(Bounds b, Bounds cover)
{
    if (b.is_empty() || cover.is_empty())
        return b;
    float l = b.left(), t = b.top(), r = b.right(), bo = b.bottom();
    bool across = cover.left() <= l && cover.right() >= r, down = cover.top() <= t && cover.bottom() >= bo;
    if (across && down)
        return {};
    if (down) {
        if (cover.left() <= l && cover.right() > l)
            l = cover.right();
        else if (cover.right() >= r && cover.left() < r)
            r = cover.left();
    } else if (across) {
        if (cover.top() <= t && cover.bottom() > t)
            t = cover.bottom();
        else if (cover.bottom() >= bo && cover.top() < bo)
            bo = cover.top();
    }
    if (r <= l || bo <= t)
        return {};
    return { { l, t }, { r - l, bo - t } };
}

// Antialiased edges and fringes reach a pixel past the shape.
Bounds reach_of(Bounds shape, ContentMask const& mask) { return grow(shape, 1).intersect(mask.bounds); }

// The box round a transformed box's corners.
Bounds transformed(Bounds b, Transform const& t)
{
    Bounds out;
    bool first = true;
    for (auto corner : { b.origin, Point { b.right(), b.top() }, Point { b.right(), b.bottom() }, Point { b.left(), b.bottom() } }) {
        Point q { t.a * corner.x + t.b * corner.y + t.tx, t.c * corner.x + t.d * corner.y + t.ty };
        Bounds dot { q, { 0, 0 } };
        if (first) {
            out = dot;
            first = false;
        } else {
            float l = std::min(out.left(), q.x), tp = std::min(out.top(), q.y);
            float r = std::max(out.right(), q.x), bo = std::max(out.bottom(), q.y);
            out = { { l, tp }, { r - l, bo - tp } };
        }
    }
    return out;
}

// Where a mesh lands: turned, the box round its own box's corners grows by up to half
// again, so its vertices are mapped one by one.
Bounds turned_mesh_box(MeshData const& mesh, Transform const& t)
{
    if (t.b == 0 && t.c == 0)
        return transformed(mesh.bounds(), t);
    auto const& points = mesh.vertices();
    float l = 0, tp = 0, r = 0, bo = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        Point q = t.apply(points[i]);
        if (i == 0)
            l = r = q.x, tp = bo = q.y;
        l = std::min(l, q.x), tp = std::min(tp, q.y), r = std::max(r, q.x), bo = std::max(bo, q.y);
    }
    return { { l, tp }, { r - l, bo - tp } };
}

float max_radius(Corners<float> const& r) { return std::max({ r.top_left, r.top_right, r.bottom_right, r.bottom_left, 0.f }); }

}

std::vector<FringeVertex> outline_fringe(std::vector<Point> const& points, std::vector<std::uint32_t> const* indices)
{
    size_t n = indices ? indices->size() : points.size();
    n -= n % 3;
    auto at = [&](size_t i) { return indices ? (*indices)[i] : std::uint32_t(i); };

    // How many triangles share each side, by its corners' positions (lower key first): a side
    // on the outline has one. An open-addressing table, as a meadow's mesh has hundreds of
    // thousands of sides and a node per side made the first upload stall the frame.
    size_t capacity = std::bit_ceil(std::max<size_t>(16, 2 * n));
    struct Slot {
        std::uint64_t lo, hi;
        std::uint32_t count;
    };
    std::vector<Slot> slots(capacity, Slot { 0, 0, 0 });
    // Whole-number coordinates leave a key's low bits zero: mix every bit in.
    auto slot_of = [&](std::uint64_t lo, std::uint64_t hi) {
        size_t i = size_t(base::splitmix64_mix(lo ^ base::splitmix64_mix(hi))) & (capacity - 1);
        while (slots[i].count != 0 && (slots[i].lo != lo || slots[i].hi != hi))
            i = (i + 1) & (capacity - 1);
        return i;
    };
    // Side e of the triangle at t is counted in slots[side_slot[t + e]].
    std::vector<std::uint32_t> side_slot(n);
    for (size_t t = 0; t < n; t += 3)
        for (size_t e = 0; e < 3; ++e) {
            auto a = point_key(points[at(t + e)]), b = point_key(points[at(t + (e + 1) % 3)]);
            auto i = slot_of(std::min(a, b), std::max(a, b));
            slots[i] = { std::min(a, b), std::max(a, b), slots[i].count + 1 };
            side_slot[t + e] = std::uint32_t(i);
        }

    struct Edge {
        std::uint32_t a, b;
        Point normal;
        std::uint32_t triangle;
    };
    struct Sum {
        std::uint64_t key;
        Point normal;
    };
    std::vector<Edge> edges;
    std::vector<Sum> parts;
    for (size_t t = 0; t < n; t += 3) {
        for (size_t e = 0; e < 3; ++e) {
            if (slots[side_slot[t + e]].count != 1)
                continue;
            auto ia = at(t + e), ib = at(t + (e + 1) % 3), ic = at(t + (e + 2) % 3);
            Point a = points[ia], b = points[ib], c = points[ic];
            float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
            if (len <= 0)
                continue;
            Point normal { dy / len, -dx / len };
            // Away from the triangle's third corner.
            if ((c.x - a.x) * normal.x + (c.y - a.y) * normal.y > 0)
                normal = { -normal.x, -normal.y };
            edges.push_back({ ia, ib, normal, std::uint32_t(t) });
            parts.push_back({ point_key(a), normal });
            parts.push_back({ point_key(b), normal });
        }
    }
    // The outline normals meeting at each corner, added up per position.
    std::sort(parts.begin(), parts.end(), [](Sum const& x, Sum const& y) { return x.key < y.key; });
    std::vector<Sum> sums;
    for (auto const& p : parts) {
        if (sums.empty() || sums.back().key != p.key)
            sums.push_back({ p.key, { 0, 0 } });
        sums.back().normal = { sums.back().normal.x + p.normal.x, sums.back().normal.y + p.normal.y };
    }
    auto mitre = [&](Point p, Point edge_normal) {
        auto key = point_key(p);
        auto it = std::lower_bound(sums.begin(), sums.end(), key, [](Sum const& s, std::uint64_t k) { return s.key < k; });
        Point sum = it->normal;
        float len = std::hypot(sum.x, sum.y);
        if (len < 1e-3f)
            return edge_normal;
        Point unit { sum.x / len, sum.y / len };
        float cos = unit.x * edge_normal.x + unit.y * edge_normal.y;
        float scale = 1 / std::max(cos, 0.5f);
        return Point { unit.x * scale, unit.y * scale };
    };
    std::vector<FringeVertex> out;
    out.reserve(edges.size() * 6);
    for (auto const& e : edges) {
        Point a = points[e.a], b = points[e.b];
        FringeVertex ia { a, {}, 1, e.a, e.triangle }, ib { b, {}, 1, e.b, e.triangle };
        FringeVertex oa { a, mitre(a, e.normal), 0, e.a, e.triangle }, ob { b, mitre(b, e.normal), 0, e.b, e.triangle };
        out.insert(out.end(), { ia, ib, ob, ia, ob, oa });
    }
    return out;
}

ShadowRing shadow_ring(Shadow const& p, bool covered, float smoothing)
{
    float sigma = std::max(0.f, p.blur_radius) / 2;
    float radius = max_radius(p.corner_radii);
    if (p.inset) {
        // Deeper inside the hole than the blur reaches, the hole hides the shadow whole.
        Bounds hole = shrink(p.bounds, 3 * sigma + radius + 1).intersect(shrink(p.clip_bounds, radius));
        if (hole.is_empty())
            hole = { p.clip_bounds.center(), { 0, 0 } };
        return { p.clip_bounds, hole, hole };
    }
    Point m = shadow_margin(p.bounds.size, sigma, p.color.a);
    Bounds area { { p.bounds.origin.x - m.x, p.bounds.origin.y - m.y }, { p.bounds.size.width + 2 * m.x, p.bounds.size.height + 2 * m.y } };
    // An opaque casting box hides its own shadow but at its corners, which reach along each
    // side as far as their curve (longer when smoothed), and at its edge pixel; a glow
    // (nothing drawn over it) keeps its middle.
    Bounds hole, across;
    if (covered) {
        auto const& c = p.clip_bounds;
        float curve = std::min(radius * (1 + std::clamp(smoothing, 0.f, 1.f)), std::min(c.size.width, c.size.height) / 2);
        auto cut = [&](float x, float y) {
            return Bounds { { c.left() + x, c.top() + y }, { c.size.width - 2 * x, c.size.height - 2 * y } }.intersect(area);
        };
        hole = cut(curve + 1, 1);
        across = cut(1, curve + 1);
        if (hole.is_empty())
            hole = across;
        if (across.is_empty())
            across = hole;
    }
    if (hole.is_empty())
        hole = across = { area.center(), { 0, 0 } };
    return { area, hole, across, m };
}

BlurScale blur_scale(float radius, float scale)
{
    float sigma = radius / 2 * scale;
    BlurScale out;
    out.down = sigma > 12 ? 4 : sigma > 3 ? 2 : 1;
    out.sigma = std::max(0.5f, sigma / float(out.down));
    out.taps = std::min(int(std::ceil(out.sigma * 3)), kMostBlurTaps);
    // The taps' texels, the block each is shrunk from, the texel either side a pixel is
    // filtered from when shown and what the texels are stretched by to fill the region.
    out.kernel = (out.taps + 3) * out.down;
    return out;
}

namespace {

float area_of(Bounds b) { return b.is_empty() ? 0 : b.size.width * b.size.height; }

bool overlaps(Bounds a, Bounds b) { return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom(); }

// An opaque quad seen from before a blur drawn under it: what it covers is hidden unless a
// blur between them reads it, those from `first_read` on in the list of blurs passed.
struct PastBlur {
    Bounds cover;
    size_t first_read { 0 };
    bool read(Bounds b, std::vector<Bounds> const& reads) const
    {
        return std::any_of(reads.begin() + std::ptrdiff_t(first_read), reads.end(), [&](Bounds r) { return overlaps(r, b); });
    }
};

// Going back over a blur that reads `read`: the covers found so far lie past it.
void pass_blur(std::vector<Bounds>& covers, std::vector<PastBlur>& beyond_blur, std::vector<Bounds>& reads, Bounds read)
{
    for (size_t c = 0; c < covers.size() && beyond_blur.size() < kMostCovers; ++c)
        beyond_blur.push_back({ covers[c], reads.size() });
    covers.clear();
    reads.push_back(read);
}

// Near what an area of its own costs in pixels drawn, for the slivers that cutting areas apart
// leaves: each walks the frame's whole plan again.
constexpr float kMostExtra = 128 * 256;

// Two areas are drawn as one when their union costs little more than both drawn apart; of
// two that touch or overlap, also when it adds no more than a small box. An L of a long strip
// and a box under it stays two, the rest of the strip's width left out. What a union adds is
// bounded too, well below a quarter of two large areas: a quarter more of a panel that moved
// is more pixels than most frames draw, and joins made so went on to take in the whole window
// (a grow of the Files tab drew all 1.6 Mpx for 1.1 Mpx changed, and the Game tab's turning
// dial and the spray beside it were joined for a hundred thousand pixels nothing changed).
bool worth_one(Bounds a, Bounds b)
{
    float apart = area_of(a) + area_of(b) - area_of(a.intersect(b)), one = area_of(unite(a, b));
    constexpr float kSmallExtra = 64 * 64;
    constexpr float kMostJoined = 96 * 96;
    return one - apart <= std::min(apart * 0.25f, kMostJoined) || (overlaps(a, b) && one - apart <= kSmallExtra);
}

}

void subtract(Bounds b, Bounds cut, std::vector<Bounds>& out)
{
    Bounds both = b.intersect(cut);
    if (both.is_empty()) {
        if (!b.is_empty())
            out.push_back(b);
        return;
    }
    auto add = [&](float l, float t, float r, float bo) {
        if (r > l && bo > t)
            out.push_back({ { l, t }, { r - l, bo - t } });
    };
    // The bands above and below the cut across the whole width, then its two sides.
    add(b.left(), b.top(), b.right(), both.top());
    add(b.left(), both.bottom(), b.right(), b.bottom());
    add(b.left(), both.top(), both.left(), both.bottom());
    add(both.right(), both.top(), b.right(), both.bottom());
}

void add_apart(std::vector<Bounds>& apart, Bounds area)
{
    std::vector<Bounds> pieces { area };
    for (size_t e = 0, earlier = apart.size(); e < earlier; ++e) {
        std::vector<Bounds> left;
        for (auto const& piece : pieces)
            subtract(piece, apart[e], left);
        pieces = std::move(left);
    }
    apart.insert(apart.end(), pieces.begin(), pieces.end());
}

void join_pieces(std::vector<Bounds>& apart, size_t from)
{
    for (;;) {
        size_t bi = 0, bj = 0;
        float best = kMostExtra;
        for (size_t i = from; i < apart.size(); ++i) {
            for (size_t j = i + 1; j < apart.size(); ++j) {
                Bounds one = unite(apart[i], apart[j]);
                float extra = area_of(one) - area_of(apart[i]) - area_of(apart[j]);
                if (extra > best)
                    continue;
                bool alone = true;
                for (size_t k = 0; k < apart.size() && alone; ++k)
                    alone = k == i || k == j || one.intersect(apart[k]).is_empty();
                if (alone)
                    best = extra, bi = i, bj = j;
            }
        }
        if (bj == 0)
            return;
        apart[bi] = unite(apart[bi], apart[bj]);
        apart.erase(apart.begin() + std::ptrdiff_t(bj));
    }
}

namespace {

constexpr size_t kMostAreas = 6;

// The two areas whose union adds least.
std::pair<size_t, size_t> cheapest_pair(std::vector<Bounds> const& areas)
{
    size_t bi = 0, bj = 1;
    float best = -1;
    for (size_t i = 0; i < areas.size(); ++i) {
        for (size_t j = i + 1; j < areas.size(); ++j) {
            float extra = area_of(unite(areas[i], areas[j])) - area_of(areas[i]) - area_of(areas[j]);
            if (best < 0 || extra < best) {
                best = extra;
                bi = i;
                bj = j;
            }
        }
    }
    return { bi, bj };
}

// A few areas: after each join every pair is tried again, the first pair worth one first;
// beyond a handful, the pair whose union adds least.
void merge_few(std::vector<Bounds>& areas)
{
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < areas.size() && !merged; ++i) {
            for (size_t j = i + 1; j < areas.size() && !merged; ++j) {
                if (worth_one(areas[i], areas[j])) {
                    areas[i] = unite(areas[i], areas[j]);
                    areas.erase(areas.begin() + std::ptrdiff_t(j));
                    merged = true;
                }
            }
        }
    }
    while (areas.size() > kMostAreas) {
        auto [i, j] = cheapest_pair(areas);
        areas[i] = unite(areas[i], areas[j]);
        areas.erase(areas.begin() + std::ptrdiff_t(j));
        merge_few(areas);
    }
}

}

namespace {

// What of the window many areas touch, on a grid of square cells, counted as a table of sums:
// a box round areas that mostly leave it empty (an arc's pieces along a dial) holds few of them.
class Touched {
public:
    explicit Touched(std::vector<Bounds> const& areas)
    {
        Bounds all;
        for (auto const& a : areas)
            all = unite(all, a);
        m_origin = all.origin;
        constexpr float kMostCells = 256;
        auto finite = [](float v) { return std::isfinite(v) ? v : 0.f; };
        float width = finite(all.size.width), height = finite(all.size.height);
        m_cell = std::max({ 4.f, width / kMostCells, height / kMostCells });
        m_columns = int(std::ceil(width / m_cell)) + 1;
        m_rows = int(std::ceil(height / m_cell)) + 1;
        // Each area adds one to the cells it touches, by its corners: summed, the first table
        // counts the areas on each cell; the second counts the cells touched in each corner.
        m_sums.assign(size_t(m_columns + 1) * size_t(m_rows + 1), 0);
        for (auto const& a : areas) {
            auto [x0, y0, x1, y1] = cells(a);
            ++sum(x0, y0), --sum(x1, y0), --sum(x0, y1), ++sum(x1, y1);
        }
        for (int y = 0; y < m_rows; ++y)
            for (int x = 0; x < m_columns; ++x)
                sum(x, y) += (x > 0 ? sum(x - 1, y) : 0) + (y > 0 ? sum(x, y - 1) : 0) - (x > 0 && y > 0 ? sum(x - 1, y - 1) : 0);
        std::vector<std::int32_t> touched(m_sums.size(), 0);
        auto at = [&](int x, int y) -> std::int32_t& { return touched[size_t(y) * size_t(m_columns + 1) + size_t(x)]; };
        for (int y = 0; y < m_rows; ++y)
            for (int x = 0; x < m_columns; ++x)
                at(x + 1, y + 1) = (sum(x, y) > 0 ? 1 : 0) + at(x, y + 1) + at(x + 1, y) - at(x, y);
        m_sums = std::move(touched);
    }
    struct Span {
        int x0, y0, x1, y1;
    };
    // What of `b` no area touches, as near as the cells tell.
    float empty_in(Bounds b) const { return empty_in(cells(b), area_of(b)); }
    // The same for a box of `area` on the cells `s`.
    float empty_in(Span s, float area) const
    {
        float touched = float(sum(s.x1, s.y1) - sum(s.x0, s.y1) - sum(s.x1, s.y0) + sum(s.x0, s.y0)) * m_cell * m_cell;
        return std::max(area - touched, 0.f);
    }
    // The cells of the box round two boxes are the span round theirs.
    static Span both(Span a, Span b) { return { std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1) }; }
    // The cells `b` touches, as [x0, x1) × [y0, y1).
    Span cells(Bounds b) const
    {
        auto at = [&](float v, float from, int most) {
            float cell = std::floor((v - from) / m_cell);
            return cell >= 0 ? cell < float(most) ? int(cell) : most : 0;
        };
        int x0 = at(b.left(), m_origin.x, m_columns - 1), y0 = at(b.top(), m_origin.y, m_rows - 1);
        int x1 = std::max(at(b.right(), m_origin.x, m_columns - 1) + 1, x0), y1 = std::max(at(b.bottom(), m_origin.y, m_rows - 1) + 1, y0);
        return { x0, y0, x1, y1 };
    }

private:
    std::int32_t& sum(int x, int y) { return m_sums[size_t(y) * size_t(m_columns + 1) + size_t(x)]; }
    std::int32_t sum(int x, int y) const { return m_sums[size_t(y) * size_t(m_columns + 1) + size_t(x)]; }

    Point m_origin;
    float m_cell { 4 };
    int m_columns { 0 }, m_rows { 0 };
    std::vector<std::int32_t> m_sums;
};

}

void merge_areas(std::vector<Bounds>& areas)
{
    // Trying every pair again after each join costs the cube of the areas, so more than a few
    // are settled one by one into a few held apart, the cheapest pair of those joined whenever
    // there are too many: the work grows with the areas times the few held.
    constexpr size_t kHeld = 32;
    if (areas.size() <= kHeld)
        return merge_few(areas);
    // Many areas are mostly pieces of something spread out (a turning dial's arcs), each
    // overlapping the next: two joined seem to cost little more than apart, and joins go on
    // until one box holds it all. Here a join's cost is what it adds of the window that no
    // area touches, so the areas left follow the shape.
    Touched touched(areas);
    constexpr float kAreaCost = 64 * 64;
    std::vector<Bounds> kept;
    kept.reserve(kHeld + 1);
    // What no area touches in each kept area and in the box round each pair, kept as they
    // change: asked afresh for every pair at every area, they cost as much as a frame's drawing
    // when a project's whole page changes. Each kept area has a row of the table of its own
    // while it is kept, so a join moves no other's; its cells are kept too.
    constexpr size_t kStride = kHeld + 2;
    std::vector<Touched::Span> spans;
    std::vector<float> empty;
    std::vector<std::uint8_t> slots, free_slots;
    for (size_t s = kStride; s-- > 0;)
        free_slots.push_back(std::uint8_t(s));
    std::vector<float> empty_both(kStride * kStride, 0);
    auto both_at = [&](size_t i, size_t j) -> float& { return empty_both[size_t(slots[i]) * kStride + slots[j]]; };
    auto extra = [&](size_t i, size_t j) { return both_at(i, j) - empty[i] - empty[j]; };
    // Joins each adding little could still add up along an arc to one box round it all: a
    // join is also kept to boxes mostly touched.
    auto worth_joining = [&](size_t i, size_t j) { return extra(i, j) <= kAreaCost && both_at(i, j) <= area_of(unite(kept[i], kept[j])) / 4; };
    auto measure = [&](size_t i) {
        spans[i] = touched.cells(kept[i]);
        empty[i] = touched.empty_in(spans[i], area_of(kept[i]));
        for (size_t k = 0; k < kept.size(); ++k)
            if (k != i)
                both_at(i, k) = both_at(k, i) = touched.empty_in(Touched::both(spans[i], spans[k]), area_of(unite(kept[i], kept[k])));
    };
    auto add = [&](Bounds area) {
        kept.push_back(area);
        spans.emplace_back();
        empty.push_back(0);
        slots.push_back(free_slots.back());
        free_slots.pop_back();
        measure(kept.size() - 1);
    };
    auto cheapest = [&] {
        std::pair<size_t, size_t> best { 0, 1 };
        float least = 0;
        for (size_t i = 0; i < kept.size(); ++i)
            for (size_t j = i + 1; j < kept.size(); ++j)
                if (float e = extra(i, j); (i == 0 && j == 1) || e < least)
                    least = e, best = { i, j };
        return best;
    };
    auto join = [&](size_t i, size_t j) {
        kept[i] = unite(kept[i], kept[j]);
        auto at = std::ptrdiff_t(j);
        kept.erase(kept.begin() + at);
        spans.erase(spans.begin() + at);
        empty.erase(empty.begin() + at);
        free_slots.push_back(slots[j]);
        slots.erase(slots.begin() + at);
        measure(i);
    };
    auto settle_at = [&](size_t at) {
        for (bool joined = true; joined;) {
            joined = false;
            for (size_t k = 0; k < kept.size() && !joined; ++k) {
                if (k == at || !worth_joining(k, at))
                    continue;
                size_t keep = std::min(k, at), drop = std::max(k, at);
                join(keep, drop);
                at = keep;
                joined = true;
            }
        }
    };
    for (auto const& area : areas) {
        // One a kept area holds adds nothing to it: a page's glyphs inside its panels that changed.
        if (std::any_of(kept.begin(), kept.end(), [&](Bounds const& k) { return k.holds(area); }))
            continue;
        add(area);
        settle_at(kept.size() - 1);
        if (kept.size() > kHeld) {
            auto [i, j] = cheapest();
            join(i, j);
            settle_at(i);
        }
    }
    while (kept.size() > kMostAreas) {
        auto [i, j] = cheapest();
        join(i, j);
        settle_at(i);
    }
    areas = std::move(kept);
}

namespace {

// Where two primitives of one shape draw alike: on a side where none of the boxes they are
// drawn from moved, as far as both reach; on another, only past the edge that depends on it.
Bounds alike_part(Stamp const& a, Stamp const& b)
{
    auto side = [&](float (Bounds::*at)() const, float inward) {
        auto inner = [inward](float x, float y) { return inward > 0 ? std::max(x, y) : std::min(x, y); };
        bool stayed = true;
        float from = inward > 0 ? -1e30f : 1e30f;
        for (auto box : { &Stamp::box, &Stamp::clip, &Stamp::mask }) {
            float x = ((a.*box).*at)(), y = ((b.*box).*at)();
            stayed = stayed && x == y;
            from = inner(from, inner(x, y));
        }
        return stayed ? inner((a.reach.*at)(), (b.reach.*at)()) : from + inward * a.edge;
    };
    float left = side(&Bounds::left, 1), top = side(&Bounds::top, 1), right = side(&Bounds::right, -1), bottom = side(&Bounds::bottom, -1);
    if (right <= left || bottom <= top)
        return {};
    return { { left, top }, { right - left, bottom - top } };
}

}

std::vector<Bounds> frame_damage(std::vector<Stamp> const& before, std::vector<Stamp> const& after, std::vector<BlurChange>* blurs)
{
    if (blurs)
        blurs->clear();
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head].digest == after[head].digest)
        ++head;
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head && before[before.size() - 1 - tail].digest == after[after.size() - 1 - tail].digest)
        ++tail;
    size_t old_end = before.size() - tail, new_end = after.size() - tail;
    if (head == old_end && head == new_end) {
        if (blurs)
            for (auto const& stamp : after)
                if (stamp.reads_below)
                    blurs->push_back({});
        return {};
    }

    // In between, a primitive drawn in both frames in the same order has not changed;
    // the others' areas (old and new) are the damage.
    std::unordered_multimap<std::uint64_t, size_t> old_at;
    for (size_t i = head; i < old_end; ++i)
        old_at.emplace(before[i].digest, i);
    std::vector<bool> old_kept(old_end - head, false);
    // Where each new primitive was drawn before, or none.
    constexpr size_t kNew = size_t(-1);
    std::vector<size_t> was(after.size(), kNew);
    for (size_t i = 0; i < head; ++i)
        was[i] = i;
    for (size_t i = new_end; i < after.size(); ++i)
        was[i] = i - new_end + old_end;
    std::vector<Bounds> areas;
    Bounds span;
    size_t last_old = 0;
    bool in_order = true;
    auto add = [&](Bounds b) {
        if (!b.is_empty())
            areas.push_back(b);
    };
    // Where a primitive drawn in one frame and not the other changes the picture: its pieces
    // where it has them, else its reach.
    auto changed = [](Stamp const& stamp, std::vector<Bounds>& out) {
        if (stamp.pieces.empty()) {
            if (!stamp.reach.is_empty())
                out.push_back(stamp.reach);
            return;
        }
        for (auto const& piece : stamp.pieces)
            if (Bounds b = piece.intersect(stamp.reach); !b.is_empty())
                out.push_back(b);
    };
    for (size_t i = head; i < new_end; ++i) {
        span = unite(span, after[i].reach);
        auto it = old_at.find(after[i].digest);
        if (it == old_at.end())
            continue;
        if (it->second < last_old)
            in_order = false;
        last_old = std::max(last_old, it->second);
        old_kept[it->second - head] = true;
        was[i] = it->second;
        old_at.erase(it);
    }
    // A changed path's damage is its pieces. A box of one colour (or an inset shadow) that
    // moved or changed size is paired with an old one of its shape drawn between the same
    // kept primitives, so that they still cover the others as before; of the two, only what
    // is not alike in both frames changed. The changed parts of each new one, for the blurs
    // drawn over it.
    std::unordered_map<std::uint64_t, std::vector<size_t>> old_shapes;
    for (size_t i = head; i < old_end; ++i)
        if (before[i].shape && !old_kept[i - head])
            old_shapes[before[i].shape].push_back(i);
    std::vector<size_t> next_kept(new_end + 1, old_end);
    for (size_t i = new_end; i-- > head;)
        next_kept[i] = was[i] != kNew ? was[i] : next_kept[i + 1];
    std::vector<std::pair<size_t, size_t>> changed_part(after.size());
    std::vector<Bounds> parts;
    size_t after_old = head;
    for (size_t i = head; i < new_end; ++i) {
        if (was[i] != kNew) {
            after_old = was[i] + 1;
            continue;
        }
        if (!after[i].pieces.empty()) {
            changed(after[i], areas);
            continue;
        }
        auto shapes = after[i].shape ? old_shapes.find(after[i].shape) : old_shapes.end();
        if (shapes == old_shapes.end()) {
            add(after[i].reach);
            continue;
        }
        auto& at = shapes->second;
        auto j = std::lower_bound(at.begin(), at.end(), after_old);
        if (j == at.end() || *j >= next_kept[i]) {
            add(after[i].reach);
            continue;
        }
        auto const& old = before[*j];
        was[i] = *j;
        old_kept[*j - head] = true;
        after_old = *j + 1;
        at.erase(j);
        Bounds alike = alike_part(old, after[i]);
        size_t first = parts.size();
        subtract(old.reach, alike, parts);
        subtract(after[i].reach, alike, parts);
        changed_part[i] = { first, parts.size() };
        areas.insert(areas.end(), parts.begin() + std::ptrdiff_t(first), parts.end());
    }
    for (size_t i = head; i < old_end; ++i) {
        span = unite(span, before[i].reach);
        if (!old_kept[i - head])
            changed(before[i], areas);
    }
    // Kept primitives that swapped places may now cover each other differently.
    if (!in_order) {
        areas.clear();
        add(span);
    }

    // A blur reads what is drawn before it. It is stale when that changed where it reads
    // (a primitive added, moved or removed there, or a stale blur's result). Its result changes
    // then only as far as its kernel reaches from those changes, and is made again from what
    // lies as far again round them; it is made whole when it is new or not the same blur in
    // the order of blurs. A blur that is not stale is shown from its kept result, so a change
    // drawn over it stays as small as it is.
    std::vector<size_t> blur_number(before.size(), 0);
    for (size_t i = 0, n = 0; i < before.size(); ++i)
        if (before[i].reads_below)
            blur_number[i] = n++;
    std::vector<Bounds> changed_below;
    std::vector<BlurChange> changes;
    for (size_t k = 0, next_new = head, next_old = head, n = 0; k < after.size(); ++k) {
        if (!after[k].reads_below)
            continue;
        for (; next_new < std::min(k, new_end); ++next_new) {
            if (was[next_new] == kNew)
                changed(after[next_new], changed_below);
            auto [first, end] = changed_part[next_new];
            changed_below.insert(changed_below.end(), parts.begin() + std::ptrdiff_t(first), parts.begin() + std::ptrdiff_t(end));
        }
        if (was[k] != kNew)
            for (; next_old < std::min(was[k], old_end); ++next_old)
                if (!old_kept[next_old - head])
                    changed(before[next_old], changed_below);
        auto const& reach = after[k].reach;
        BlurChange change;
        if (!in_order || was[k] == kNew || blur_number[was[k]] != n) {
            change = { BlurChange::Kind::Whole, { reach } };
            changed_below.push_back(reach);
        } else {
            std::vector<Bounds> hits;
            for (auto const& c : changed_below)
                if (Bounds hit = c.intersect(reach); !hit.is_empty())
                    hits.push_back(hit);
            merge_areas(hits);
            if (!hits.empty())
                change.kind = BlurChange::Kind::Part;
            for (auto const& hit : hits) {
                change.held.push_back(grow(hit, 2 * after[k].kernel).intersect(reach));
                changed_below.push_back(grow(hit, after[k].kernel).intersect(reach));
            }
        }
        for (auto const& held : change.held)
            add(held);
        changes.push_back(std::move(change));
        ++n;
    }

    // What a stale blur is made from must all be drawn before it is: one area holds each of
    // its held areas whole (each is an area of its own, and joins keep it whole), and one that
    // holds one and reaches into another takes all of that too.
    std::vector<Bounds> stale_reach;
    for (auto const& change : changes)
        stale_reach.insert(stale_reach.end(), change.held.begin(), change.held.end());
    auto holder = [&](Bounds area) { return std::any_of(stale_reach.begin(), stale_reach.end(), [&](Bounds r) { return !r.is_empty() && area.holds(r); }); };
    for (bool grew = true; grew;) {
        grew = false;
        merge_areas(areas);
        for (auto& area : areas) {
            if (!holder(area))
                continue;
            for (auto const& reach : stale_reach) {
                if (reach.intersect(area).is_empty() || area.holds(reach))
                    continue;
                // Rounded, a union may still not hold what it was made from: it grew only
                // if it changed.
                Bounds grown = unite(area, reach);
                grew = grew || !(grown == area);
                area = grown;
            }
        }
    }
    // The areas holding them go first; the others leave out what those hold, so no pixel is
    // drawn twice and no blur is made before all it reads is drawn.
    std::stable_partition(areas.begin(), areas.end(), holder);
    std::vector<Bounds> apart;
    for (auto const& area : areas) {
        if (holder(area))
            apart.push_back(area);
        else
            add_apart(apart, area);
    }
    areas = std::move(apart);
    if (blurs)
        *blurs = std::move(changes);
    return areas;
}

namespace {

// `b` less `inset` on every side, rounded inwards to whole device pixels.
Bounds whole_pixels_inside(Bounds b, float inset, float scale)
{
    float left = std::ceil((b.left() + inset) * scale) / scale, top = std::ceil((b.top() + inset) * scale) / scale;
    float right = std::floor((b.right() - inset) * scale) / scale, bottom = std::floor((b.bottom() - inset) * scale) / scale;
    return { { left, top }, { right - left, bottom - top } };
}

// `b` grown out to whole device pixels.
Bounds whole_pixels_around(Bounds b, float scale)
{
    float left = std::floor(b.left() * scale) / scale, top = std::floor(b.top() * scale) / scale;
    float right = std::ceil(b.right() * scale) / scale, bottom = std::ceil(b.bottom() * scale) / scale;
    return { { left, top }, { right - left, bottom - top } };
}

// How far inside a solid box its pixels show its fill and nothing else: a pixel past its
// corners' curves and its border, and more than one pixel from either, has the full
// shader's edge and border coverage at exactly one and none.
float fill_inset(Quad const& q, float scale)
{
    auto const& r = q.corner_radii;
    auto const& b = q.border_widths;
    float curve = max_radius(r) * (1 + std::clamp(q.corner_smoothing, 0.f, 1.f));
    float border = std::max({ b.top, b.right, b.bottom, b.left, 0.f });
    return curve + border + 1 + 1 / scale;
}

// Where a solid box shows its fill, on whole device pixels. Empty when too small to pay; a
// long bar a few dozen pixels high (a header, a toolbar) pays, and so does a `hollow` box
// (nothing inside its border) of any size, as its middle is left out.
Bounds flat_middle(Quad const& q, float scale, bool hollow)
{
    Bounds middle = whole_pixels_inside(q.bounds, fill_inset(q, scale), scale);
    float shorter = std::min(middle.size.width, middle.size.height), longer = std::max(middle.size.width, middle.size.height);
    if (middle.is_empty() || (!hollow && shorter < 64 && (shorter < 16 || longer < 256)))
        return {};
    return middle;
}

// Where a solid box's straight sides, past their corners, show its fill: more than one pixel
// inside its border, on whole device pixels.
Bounds flat_inside(Quad const& q, float scale)
{
    auto const& b = q.border_widths;
    return whole_pixels_inside(q.bounds, std::max({ b.top, b.right, b.bottom, b.left, 0.f }) + 1 + 1 / scale, scale);
}

}

namespace {

// The box round both, a line's box (no area) included.
Bounds hull(Bounds a, Bounds b)
{
    float l = std::min(a.left(), b.left()), t = std::min(a.top(), b.top());
    return Bounds { { l, t }, { std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t } };
}

Bounds triangle_box(Point a, Point b, Point c) { return hull(hull({ a, { 0, 0 } }, { b, { 0, 0 } }), { c, { 0, 0 } }); }

// Boxes of a line have no area, so each is weighed with its fringe.
float around(Bounds b) { return area_of(grow(b, 1)); }

}

// Runs of a path's triangles, each as the box round it with the fringe, where they cover
// little of the path's box; none where one box would do.
std::vector<Bounds> path_pieces(std::vector<Point> const& triangles, ContentMask const& mask)
{
    constexpr size_t kMostPieces = 32;
    constexpr float kLeastBox = 64 * 64;
    std::vector<Bounds> pieces;
    Bounds all, run;
    float run_area = 0, covered = 0;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        Bounds box = triangle_box(triangles[t], triangles[t + 1], triangles[t + 2]);
        all = t == 0 ? box : hull(all, box);
        if (t > 0 && around(hull(run, box)) <= 2 * (run_area + around(box))) {
            run = hull(run, box);
            run_area += around(box);
            continue;
        }
        if (t > 0) {
            pieces.push_back(run);
            covered += around(run);
        }
        run = box;
        run_area = around(box);
    }
    pieces.push_back(run);
    covered += around(run);
    if (pieces.size() > kMostPieces || around(all) < kLeastBox || covered > around(all) / 2)
        return {};
    for (auto& piece : pieces)
        piece = reach_of(piece, mask);
    return pieces;
}

namespace {

constexpr float kMostSide = 128;

// The triangles from `first` to `end` in runs of at most kMostSide a side, in order.
void small_runs(MeshData const& mesh, size_t first, size_t end, std::vector<MeshRun>& runs)
{
    auto const& points = mesh.vertices();
    auto const& indices = mesh.indices();
    size_t start = runs.size();
    for (size_t t = first; t + 2 < end; t += 3) {
        Bounds box = triangle_box(points[indices[t]], points[indices[t + 1]], points[indices[t + 2]]);
        if (runs.size() > start) {
            Bounds joined = hull(runs.back().box, box);
            if (joined.size.width <= kMostSide && joined.size.height <= kMostSide) {
                runs.back().box = joined;
                runs.back().end = std::uint32_t(t + 3);
                continue;
            }
        }
        runs.push_back({ std::uint32_t(t), std::uint32_t(t + 3), box });
    }
}

}

std::vector<MeshRun> mesh_runs(MeshData const& mesh)
{
    constexpr size_t kMostRuns = 32;
    std::vector<MeshRun> runs;
    small_runs(mesh, 0, mesh.indices().size(), runs);
    auto merge = [&](size_t i) {
        runs[i].box = hull(runs[i].box, runs[i + 1].box);
        runs[i].end = runs[i + 1].end;
        runs.erase(runs.begin() + std::ptrdiff_t(i + 1));
    };
    // Thousands of runs (a meadow) are first halved, neighbour with neighbour; then the two
    // neighbours whose box together adds least are joined, until few are left.
    while (runs.size() > 4 * kMostRuns) {
        std::vector<MeshRun> halved;
        for (size_t i = 0; i < runs.size(); i += 2)
            halved.push_back(i + 1 < runs.size() ? MeshRun { runs[i].first, runs[i + 1].end, hull(runs[i].box, runs[i + 1].box) } : runs[i]);
        runs = std::move(halved);
    }
    while (runs.size() > kMostRuns) {
        size_t best = 0;
        float least = 0;
        for (size_t i = 0; i + 1 < runs.size(); ++i) {
            float extra = around(hull(runs[i].box, runs[i + 1].box)) - around(runs[i].box) - around(runs[i + 1].box);
            if (i == 0 || extra < least)
                least = extra, best = i;
        }
        merge(best);
    }
    return runs;
}

MeshCells mesh_cells(MeshData const& mesh)
{
    constexpr size_t kMostCells = 256;
    MeshCells out;
    out.runs = mesh_runs(mesh);
    for (auto const& run : out.runs) {
        small_runs(mesh, run.first, run.end, out.cells);
        out.ends.push_back(std::uint32_t(out.cells.size()));
    }
    // Too many (a meadow's), neighbours in one run are joined two by two.
    while (out.cells.size() > kMostCells) {
        std::vector<MeshRun> halved;
        size_t from = 0;
        for (auto& end : out.ends) {
            for (size_t i = from; i < end; i += 2)
                halved.push_back(i + 1 < end ? MeshRun { out.cells[i].first, out.cells[i + 1].end, hull(out.cells[i].box, out.cells[i + 1].box) } : out.cells[i]);
            from = end;
            end = std::uint32_t(halved.size());
        }
        out.cells = std::move(halved);
    }
    return out;
}

std::vector<Bounds> mesh_pieces(MeshData const& mesh, std::vector<MeshRun> const& runs, Transform const& t, ContentMask const& mask, float fringe)
{
    if (runs.size() < 2)
        return {};
    auto const& points = mesh.vertices();
    auto const& indices = mesh.indices();
    bool turned = t.b != 0 || t.c != 0;
    std::vector<Bounds> pieces;
    for (auto const& run : runs) {
        Bounds box;
        if (!turned) {
            box = transformed(run.box, t);
        } else {
            // Turned, a box round the run's box would grow by up to half again.
            box = { t.apply(points[indices[run.first]]), { 0, 0 } };
            for (size_t i = run.first + 1; i < run.end; ++i)
                box = hull(box, { t.apply(points[indices[i]]), { 0, 0 } });
        }
        pieces.push_back(grow(box, fringe).intersect(mask.bounds));
    }
    return pieces;
}

void FramePlan::clear()
{
    quads.clear();
    shadows.clear();
    path_vertices.clear();
    sprites.clear();
    sprite_rasters.clear();
    meshes.clear();
    mesh_reach.clear();
    mesh_run_lists.clear();
    mesh_pieces.clear();
    blurs.clear();
    blur_digests.clear();
    blur_reads.clear();
    quad_reach.clear();
    quad_shader.clear();
    shadow_kept.clear();
    shadow_alpha.clear();
    shadow_area.clear();
    quad_cover.clear();
    sprite_reach.clear();
    path_ranges.clear();
    batches.clear();
    stamps.clear();
}

void FramePlan::build(Scene const& scene, Size viewport, float scale)
{
    clear();
    auto extend = [&](BatchKind kind, size_t first, size_t count) {
        if (!batches.empty() && batches.back().kind == kind && kind != BatchKind::Mesh && kind != BatchKind::BackdropBlur
            && batches.back().first + batches.back().count == first) {
            batches.back().count += count;
            return;
        }
        batches.push_back({ kind, first, count });
    };

    auto const& primitives = scene.primitives();
    // The stamps of opaque quads, with where they paint every pixel.
    std::vector<std::pair<size_t, Bounds>> covering;
    // The box drawn after the shadows at `i` (an element's background), when it hides them where it is.
    auto covering_box = [&](size_t i, Shadow const& shadow) -> Quad const* {
        size_t j = i + 1;
        while (j < primitives.size() && std::holds_alternative<Shadow>(primitives[j]))
            ++j;
        if (j >= primitives.size())
            return nullptr;
        auto const* q = std::get_if<Quad>(&primitives[j]);
        bool hides = q && q->bounds == shadow.clip_bounds && q->corner_radii == shadow.corner_radii && q->mask.bounds == shadow.mask.bounds
            && q->background.kind == Background::Kind::Solid && q->background.solid.a >= 1;
        return hides ? q : nullptr;
    };
    for (size_t index = 0; index < primitives.size(); ++index) {
        auto const& primitive = primitives[index];
        std::visit(
            [&](auto const& p) {
                using T = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<T, Quad>) {
                    bool border = p.border_color.a > 0
                        && (p.border_widths.top > 0 || p.border_widths.right > 0 || p.border_widths.bottom > 0 || p.border_widths.left > 0);
                    if (!(is_visible(p.background) || border) || !reaches(p.bounds, p.mask, viewport))
                        return;
                    QuadInstance q {};
                    put(q.bounds, p.bounds);
                    put(q.mask, p.mask.bounds);
                    put(q.radii, p.corner_radii);
                    put(q.borders, p.border_widths.top, p.border_widths.right, p.border_widths.bottom, p.border_widths.left);
                    put(q.border_color, to_rgba(p.border_color));
                    auto f = fill_of(p.background);
                    std::copy(std::begin(f.color0), std::end(f.color0), q.color0);
                    std::copy(std::begin(f.color1), std::end(f.color1), q.color1);
                    std::copy(std::begin(f.grad), std::end(f.grad), q.grad);
                    put(q.extra, f.space, std::clamp(p.corner_smoothing, 0.f, 1.f), 0, 0);
                    put(q.area, p.bounds);
                    float corner = max_radius(p.corner_radii);
                    // A square box on whole pixels has no fringe beyond its edges.
                    bool exact = inner_box(p.bounds, corner, scale) == p.bounds;
                    Bounds reach = exact ? p.bounds.intersect(p.mask.bounds) : reach_of(p.bounds, p.mask);
                    Bounds cover = is_opaque(p.background)
                        ? inner_box(p.bounds, corner, scale)
                              .intersect(inner_box(p.mask.bounds, 0, scale))
                        : Bounds {};
                    bool solid = p.background.kind == Background::Kind::Solid;
                    // Small boxes (a terminal's cell runs) seldom cover anything and would make
                    // the search for covers grow with the square of their number.
                    auto add = [&](Bounds area, QuadShader shader) {
                        if (area.is_empty())
                            return;
                        put(q.area, area);
                        quads.push_back(q);
                        quad_reach.push_back(area.intersect(reach));
                        Bounds part = cover.intersect(area);
                        quad_cover.push_back(area_of(part) >= kLeastCover ? part : Bounds {});
                        quad_shader.push_back(shader);
                    };
                    size_t first = quads.size();
                    QuadShader rim = !solid ? QuadShader::Full : border ? QuadShader::Border : QuadShader::Plain;
                    // A bordered box with nothing inside shows only its rim, however small.
                    bool hollow = solid && !is_visible(p.background);
                    Bounds middle = solid ? flat_middle(p, scale, hollow) : Bounds {};
                    if (middle.is_empty()) {
                        add(p.bounds, rim);
                    } else {
                        // The rim is the four corners, as far as their curve reaches, and a
                        // strip along each side as deep as the border and edge pixel; the rest
                        // is flat: the middle with the sides' insides, none drawn over another.
                        float x0 = p.bounds.left(), y0 = p.bounds.top(), x1 = p.bounds.right(), y1 = p.bounds.bottom();
                        float mx0 = middle.left(), my0 = middle.top(), mx1 = middle.right(), my1 = middle.bottom();
                        Bounds inside = flat_inside(p, scale);
                        float ix0 = inside.left(), iy0 = inside.top(), ix1 = inside.right(), iy1 = inside.bottom();
                        auto box = [](float left, float top, float right, float bottom) { return Bounds { { left, top }, { right - left, bottom - top } }; };
                        add(box(x0, y0, mx0, my0), rim);
                        add(box(mx0, y0, mx1, iy0), rim);
                        add(box(mx1, y0, x1, my0), rim);
                        add(box(ix1, my0, x1, my1), rim);
                        add(box(mx1, my1, x1, y1), rim);
                        add(box(mx0, iy1, mx1, y1), rim);
                        add(box(x0, my1, mx0, y1), rim);
                        add(box(x0, my0, ix0, my1), rim);
                        if (!hollow) {
                            add(box(mx0, iy0, mx1, iy1), QuadShader::Flat);
                            add(box(ix0, my0, mx0, my1), QuadShader::Flat);
                            add(box(mx1, my0, ix1, my1), QuadShader::Flat);
                        }
                    }
                    extend(BatchKind::Quads, first, quads.size() - first);
                    // What the box draws is the same however it is cut.
                    put(q.area, p.bounds);
                    Digest d;
                    d.add(std::uint8_t(1));
                    d.add(q);
                    stamps.push_back({ d.value, reach });
                    if (solid) {
                        put(q.bounds, Bounds {}), put(q.mask, Bounds {}), put(q.area, Bounds {});
                        Digest shape;
                        shape.add(std::uint8_t(7));
                        shape.add(q);
                        auto& stamp = stamps.back();
                        stamp.shape = shape.value;
                        stamp.box = stamp.clip = p.bounds;
                        stamp.mask = p.mask.bounds;
                        stamp.edge = fill_inset(p, scale);
                    }
                    Bounds whole_cover = area_of(cover) >= kLeastCover ? cover : Bounds {};
                    if (!whole_cover.is_empty())
                        covering.push_back({ stamps.size() - 1, whole_cover });
                } else if constexpr (std::is_same_v<T, Shadow>) {
                    if (p.color.a <= 0)
                        return;
                    float sigma = std::max(0.f, p.blur_radius) / 2;
                    Bounds reach = p.inset ? p.clip_bounds : Bounds { { p.bounds.origin.x - 3 * sigma, p.bounds.origin.y - 3 * sigma }, { p.bounds.size.width + 6 * sigma, p.bounds.size.height + 6 * sigma } };
                    if (!reaches(reach, p.mask, viewport))
                        return;
                    ShadowInstance s {};
                    put(s.bounds, p.bounds);
                    put(s.mask, p.mask.bounds);
                    put(s.radii, p.corner_radii);
                    put(s.color, to_rgba(p.color));
                    put(s.clip, p.clip_bounds);
                    auto const* box = p.inset ? nullptr : covering_box(index, p);
                    bool under_box = box != nullptr;
                    float smoothing = box ? box->corner_smoothing : 0;
                    // Which glows are kept is told by the whole reach of their blur; one kept
                    // reaches as far as it would at full opacity, the same at any step of its alpha.
                    Bounds shown = grow(p.bounds, 3 * sigma + 1).intersect(p.mask.bounds);
                    bool glow = !p.inset && !under_box && area_of(shown) * scale * scale >= kLeastKeptGlow;
                    Shadow drawn = p;
                    drawn.color.a = glow ? 1 : p.color.a;
                    auto ring = shadow_ring(drawn, under_box, smoothing);
                    put(s.params, sigma, p.inset ? 1.f : 0.f, ring.margin.x, ring.margin.y);
                    put(s.hole, ring.hole);
                    put(s.across, ring.across);
                    Digest d;
                    d.add(std::uint8_t(2));
                    d.add(s);
                    stamps.push_back({ d.value, reach_of(ring.area, p.mask) });
                    if (p.inset) {
                        // All it draws with but where it is; the instance itself is drawn below.
                        ShadowInstance placeless = s;
                        put(placeless.bounds, Bounds {}), put(placeless.mask, Bounds {}), put(placeless.clip, Bounds {}), put(placeless.hole, Bounds {}), put(placeless.across, Bounds {});
                        Digest shape;
                        shape.add(std::uint8_t(8));
                        shape.add(placeless);
                        auto& stamp = stamps.back();
                        stamp.shape = shape.value;
                        stamp.box = p.bounds;
                        stamp.clip = p.clip_bounds;
                        stamp.mask = p.mask.bounds;
                        stamp.edge = 3 * sigma + 2 * max_radius(p.corner_radii) + 2;
                    }
                    // A glow is kept at full opacity and shown at its own: one that pulses
                    // is then made once, not at every step of its colour's alpha.
                    float alpha = s.color[3];
                    if (glow) {
                        s.color[3] = 1;
                        Digest kept;
                        kept.add(std::uint8_t(2));
                        kept.add(s);
                        shadow_kept.push_back(kept.value | 1);
                    } else {
                        shadow_kept.push_back(0);
                    }
                    shadow_alpha.push_back(glow ? alpha : 1);
                    extend(BatchKind::Shadows, shadows.size(), 1);
                    shadows.push_back(s);
                    // Nothing of it is drawn outside its mask.
                    shadow_area.push_back(ring.area.intersect(p.mask.bounds));
                } else if constexpr (std::is_same_v<T, PathPrimitive>) {
                    bool plain = p.transform.is_identity();
                    Bounds bounds = plain ? p.bounds : transformed(p.bounds, p.transform);
                    if (p.triangles.size() < 3 || !is_visible(p.fill) || !reaches(bounds, p.mask, viewport))
                        return;
                    std::vector<Point> mapped;
                    if (!plain) {
                        mapped.reserve(p.triangles.size());
                        for (auto q : p.triangles)
                            mapped.push_back(p.transform.apply(q));
                    }
                    auto const& triangles = plain ? p.triangles : mapped;
                    auto f = fill_of(p.fill);
                    // What the vertices are made from: an unchanged path takes last frame's.
                    Digest d;
                    d.add(std::uint8_t(3));
                    d.add(bounds);
                    d.add(p.mask.bounds);
                    d.add(f);
                    d.add(triangles.data(), triangles.size() * sizeof(Point));
                    size_t first = path_vertices.size();
                    if (auto kept = next_path_cache.find(d.value); kept != next_path_cache.end()) {
                        path_vertices.insert(path_vertices.end(), kept->second.begin(), kept->second.end());
                    } else if (auto node = path_cache.extract(d.value)) {
                        path_vertices.insert(path_vertices.end(), node.mapped().begin(), node.mapped().end());
                        next_path_cache.insert(std::move(node));
                    } else {
                        PathVertex v {};
                        put(v.bounds, bounds);
                        put(v.mask, p.mask.bounds);
                        std::copy(std::begin(f.color0), std::end(f.color0), v.color0);
                        std::copy(std::begin(f.color1), std::end(f.color1), v.color1);
                        std::copy(std::begin(f.grad), std::end(f.grad), v.grad);
                        v.space = f.space;
                        v.coverage = 1;
                        size_t n = triangles.size() / 3 * 3;
                        for (size_t i = 0; i < n; ++i) {
                            v.pos[0] = triangles[i].x;
                            v.pos[1] = triangles[i].y;
                            path_vertices.push_back(v);
                        }
                        for (auto const& fringe : outline_fringe(triangles, nullptr)) {
                            v.pos[0] = fringe.pos.x, v.pos[1] = fringe.pos.y;
                            v.normal[0] = fringe.normal.x, v.normal[1] = fringe.normal.y;
                            v.coverage = fringe.coverage;
                            path_vertices.push_back(v);
                        }
                        next_path_cache.emplace(d.value, std::vector<PathVertex>(path_vertices.begin() + std::ptrdiff_t(first), path_vertices.end()));
                    }
                    extend(BatchKind::Paths, first, path_vertices.size() - first);
                    path_ranges.push_back({ first, path_vertices.size() - first, reach_of(bounds, p.mask), f.grad[0] <= 0.5f, stamps.size() });
                    stamps.push_back({ d.value, path_ranges.back().reach });
                    stamps.back().pieces = path_pieces(triangles, p.mask);
                } else if constexpr (std::is_same_v<T, MonochromeSprite> || std::is_same_v<T, PolychromeSprite>) {
                    Bounds reach = p.transform.is_identity() ? p.bounds : transformed(p.bounds, p.transform);
                    if (!p.raster || p.raster->width <= 0 || p.raster->height <= 0 || !reaches(reach, p.mask, viewport))
                        return;
                    SpriteInstance s {};
                    put(s.bounds, p.bounds);
                    put(s.mask, p.mask.bounds);
                    put(s.row0, p.transform.a, p.transform.b, p.transform.tx, 0);
                    put(s.row1, p.transform.c, p.transform.d, p.transform.ty, 0);
                    BatchKind kind;
                    if constexpr (std::is_same_v<T, MonochromeSprite>) {
                        if (p.color.a <= 0)
                            return;
                        put(s.color, to_rgba(p.color));
                        put(s.params, 1, 0, 0, 0);
                        kind = BatchKind::MonochromeSprites;
                    } else {
                        if (p.opacity <= 0)
                            return;
                        put(s.radii, p.corner_radii);
                        put(s.params, p.opacity, p.grayscale ? 1.f : 0.f, 1, 0);
                        kind = BatchKind::PolychromeSprites;
                    }
                    extend(kind, sprites.size(), 1);
                    sprites.push_back(s);
                    sprite_rasters.push_back(&p.raster);
                    sprite_reach.push_back(reach_of(reach, p.mask));
                    Digest d;
                    d.add(std::uint8_t(4));
                    d.add(s);
                    d.add(p.raster->id);
                    stamps.push_back({ d.value, sprite_reach.back() });
                } else if constexpr (std::is_same_v<T, MeshPrimitive>) {
                    if (!p.mesh || p.mesh->indices().empty() || p.opacity <= 0)
                        return;
                    // A turned mesh round a far centre (a dial's face) is mostly off the window.
                    Bounds reach = reach_of(turned_mesh_box(*p.mesh, p.transform), p.mask);
                    if (!reaches(reach, p.mask, viewport))
                        return;
                    batches.push_back({ BatchKind::Mesh, meshes.size(), 1 });
                    meshes.push_back(&p);
                    mesh_reach.push_back(reach);
                    Digest d;
                    d.add(std::uint8_t(5));
                    d.add(p.mesh->id());
                    d.add(p.transform);
                    d.add(p.opacity);
                    d.add(p.mask.bounds);
                    stamps.push_back({ d.value, reach });
                    std::uint64_t id = p.mesh->id();
                    MeshCells const* runs = nullptr;
                    if (auto kept = next_mesh_run_cache.find(id); kept != next_mesh_run_cache.end())
                        runs = &kept->second;
                    else if (auto node = mesh_run_cache.extract(id))
                        runs = &next_mesh_run_cache.insert(std::move(node)).position->second;
                    else
                        runs = &next_mesh_run_cache.emplace(id, mesh_cells(*p.mesh)).first->second;
                    // A fringe's mitre reaches up to two device pixels past a corner.
                    mesh_run_lists.push_back(&runs->cells);
                    mesh_pieces.push_back(render::mesh_pieces(*p.mesh, runs->cells, p.transform, p.mask, std::max(1.f, 2 / scale)));
                    // What changes is each run's box round its cells'.
                    auto const& cell_pieces = mesh_pieces.back();
                    if (runs->runs.size() > 1 && !cell_pieces.empty()) {
                        for (size_t r = 0, from = 0; r < runs->runs.size(); from = runs->ends[r++]) {
                            Bounds piece;
                            for (size_t c = from; c < runs->ends[r]; ++c)
                                if (!cell_pieces[c].is_empty())
                                    piece = piece.is_empty() ? cell_pieces[c] : hull(piece, cell_pieces[c]);
                            if (!piece.is_empty())
                                stamps.back().pieces.push_back(piece);
                        }
                    }
                } else if constexpr (std::is_same_v<T, BackdropBlur>) {
                    if (p.radius <= 0 || !reaches(p.bounds, p.mask, viewport))
                        return;
                    batches.push_back({ BatchKind::BackdropBlur, blurs.size(), 1 });
                    blurs.push_back(&p);
                    Digest d;
                    d.add(std::uint8_t(6));
                    d.add(p.bounds);
                    d.add(p.mask.bounds);
                    d.add(p.corner_radii);
                    d.add(p.radius);
                    d.add(p.mask_full);
                    d.add(p.mask_clear);
                    d.add(p.opacity);
                    // It reads as far as its kernel reaches (three sigmas, sigma half the radius).
                    float kernel = float(blur_scale(p.radius, scale).kernel) / scale;
                    stamps.push_back({ d.value, grow(p.bounds, kernel).intersect(p.mask.bounds), true, kernel });
                    blur_digests.push_back(d.value);
                    blur_reads.push_back(stamps.back().reach);
                }
            },
            primitive);
    }
    path_cache.swap(next_path_cache);
    next_path_cache.clear();
    mesh_run_cache.swap(next_mesh_run_cache);
    next_mesh_run_cache.clear();

    // What an opaque quad drawn later hides changes nothing on screen, so a primitive's reach
    // leaves out the side of it such a quad covers. A blur between them reads what lies
    // under it, so past a blur only a side that no blur between reads is left out; a blur's
    // own reach stays whole.
    std::vector<Bounds> covers, reads;
    std::vector<PastBlur> beyond_blur;
    auto next = covering.rbegin();
    for (size_t k = stamps.size(); k-- > 0;) {
        auto& stamp = stamps[k];
        if (stamp.reads_below) {
            pass_blur(covers, beyond_blur, reads, stamp.reach);
            continue;
        }
        for (auto const& cover : covers)
            stamp.reach = trim(stamp.reach, cover);
        for (auto const& past : beyond_blur)
            if (Bounds hidden = stamp.reach.intersect(past.cover); !hidden.is_empty() && !past.read(hidden, reads))
                stamp.reach = trim(stamp.reach, past.cover);
        if (next != covering.rend() && next->first == k) {
            if (covers.size() < kMostCovers)
                covers.push_back(next->second);
            ++next;
        }
    }
    leave_out_covered(scale);
}

// A big box mostly under opaque boxes drawn after it (a window's background under its
// panels) would have every pixel shaded and then drawn over: a software rasterizer pays for
// each. Its instance is cut to what those leave showing, in a few boxes cut on whole device
// pixels; past a blur nothing is cut where the blur reads, as it reads what lies under it.
void FramePlan::leave_out_covered(float scale)
{
    constexpr size_t kMostPieces = 8;
    std::vector<Bounds> covers, by_size;
    std::vector<std::vector<Bounds>> pieces(quads.size());
    std::vector<bool> cut(quads.size(), false);
    bool any = false;
    std::vector<Bounds> next;
    for (size_t b = batches.size(); b-- > 0;) {
        auto const& batch = batches[b];
        // What a blur reads must be drawn under it: a cover drawn after the blur still hides
        // what lies under it elsewhere (a fade in a side panel leaves the window's middle cut).
        if (batch.kind == BatchKind::BackdropBlur) {
            Bounds read = whole_pixels_around(blur_reads[batch.first], scale);
            next.clear();
            for (auto const& cover : covers)
                subtract(cover, read, next);
            covers.clear();
            for (auto const& cover : next)
                if (area_of(cover) >= kLeastCover && covers.size() < kMostCovers)
                    covers.push_back(cover);
        }
        if (batch.kind != BatchKind::Quads)
            continue;
        for (size_t i = batch.first + batch.count; i-- > batch.first;) {
            auto const& a = quads[i].area;
            Bounds area { { a[0], a[1] }, { a[2], a[3] } };
            if (area_of(area) >= kLeastCover && !covers.empty()) {
                auto& left = pieces[i];
                left = { area };
                // The biggest first: cut by many small ones, the box would be in too many pieces.
                by_size = covers;
                std::sort(by_size.begin(), by_size.end(), [](Bounds x, Bounds y) { return area_of(x) > area_of(y); });
                for (auto const& cover : by_size) {
                    if (left.size() > kMostPieces)
                        break;
                    next.clear();
                    for (auto const& piece : left)
                        subtract(piece, cover, next);
                    left.swap(next);
                }
                cut[i] = left.size() != 1 || !(left[0] == area);
                any = any || cut[i];
            }
            if (Bounds cover = whole_pixels_inside(quad_cover[i], 0, scale); area_of(cover) >= kLeastCover && covers.size() < kMostCovers)
                covers.push_back(cover);
        }
    }
    if (!any)
        return;
    std::vector<QuadInstance> kept_quads;
    std::vector<Bounds> kept_reach, kept_cover;
    std::vector<QuadShader> kept_shader;
    kept_quads.reserve(quads.size());
    for (auto& batch : batches) {
        if (batch.kind != BatchKind::Quads)
            continue;
        size_t first = kept_quads.size();
        for (size_t i = batch.first; i < batch.first + batch.count; ++i) {
            if (!cut[i]) {
                kept_quads.push_back(quads[i]);
                kept_reach.push_back(quad_reach[i]);
                kept_cover.push_back(quad_cover[i]);
                kept_shader.push_back(quad_shader[i]);
                continue;
            }
            for (auto const& piece : pieces[i]) {
                QuadInstance q = quads[i];
                put(q.area, piece);
                kept_quads.push_back(q);
                kept_reach.push_back(quad_reach[i].intersect(piece));
                Bounds part = quad_cover[i].intersect(piece);
                kept_cover.push_back(area_of(part) >= kLeastCover ? part : Bounds {});
                kept_shader.push_back(quad_shader[i]);
            }
        }
        batch.first = first;
        batch.count = kept_quads.size() - first;
    }
    quads = std::move(kept_quads);
    quad_reach = std::move(kept_reach);
    quad_cover = std::move(kept_cover);
    quad_shader = std::move(kept_shader);
}

bool hidden_quads(FramePlan const& plan, Bounds area, std::vector<bool>& hidden)
{
    hidden.assign(plan.quads.size(), false);
    // Opaque areas drawn later, from the last primitive back: those with no blur between, and
    // those past one, which hide only what no blur between reads.
    std::vector<Bounds> covers, reads;
    std::vector<PastBlur> beyond_blur;
    for (size_t b = plan.batches.size(); b-- > 0;) {
        auto const& batch = plan.batches[b];
        if (batch.kind == BatchKind::BackdropBlur) {
            pass_blur(covers, beyond_blur, reads, plan.blur_reads[batch.first]);
            continue;
        }
        if (batch.kind != BatchKind::Quads)
            continue;
        for (size_t i = batch.first + batch.count; i-- > batch.first;) {
            Bounds shown = plan.quad_reach[i].intersect(area);
            if (shown.is_empty() || std::any_of(covers.begin(), covers.end(), [&](Bounds c) { return c.holds(shown); })
                || std::any_of(beyond_blur.begin(), beyond_blur.end(), [&](PastBlur const& p) { return p.cover.holds(shown) && !p.read(shown, reads); })) {
                hidden[i] = true;
                continue;
            }
            if (Bounds cover = plan.quad_cover[i].intersect(area); !cover.is_empty() && covers.size() < kMostCovers)
                covers.push_back(cover);
        }
    }
    // Past the first blur, those left are drawn before any.
    return std::any_of(covers.begin(), covers.end(), [&](Bounds c) { return c.holds(area); });
}

}
