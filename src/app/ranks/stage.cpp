#include "app/ranks/stage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "app/ranks/avatar.h"

namespace ranks {

namespace {

constexpr std::array<std::uint32_t, THEATRE_COLOURS> LIGHT = { 0x2B285A, 0x3F3570, 0x574283, 0x744E91, 0x955B95, 0xB76C91, 0xF3E9FF, 0x5A4A84,
    0x302851, 0xFFE3A0, 0xA6E4F2, 0xF3A6D0, 0x231E3B, 0x3D3658, 0x4B4369, 0x29233F, 0xFFD27A, 0x8FE9FF, 0x4A4466, 0x6C6590, 0x110E1C, 0x10213D,
    0x1F3C68, 0xE8B04A, 0xFFF0C8, 0xB0EEFF, 0xFFC0E4 };
constexpr std::array<std::uint32_t, THEATRE_COLOURS> DARK = { 0x0C0A1D, 0x120F2B, 0x191439, 0x211A47, 0x2A2054, 0x35275F, 0xD9D4F5, 0x2B2550,
    0x16132B, 0xF4D48C, 0x8FD3E8, 0xE58AC0, 0x0E0C1A, 0x2A2640, 0x37314F, 0x18152A, 0xFFD27A, 0x7FE3FF, 0x3A3550, 0x5A5476, 0x07060C, 0x0B1830,
    0x16305A, 0xE8B04A, 0xFFE2A0, 0x8FE6FF, 0xFF9AD5 };

float rnd(float v) { return std::round(v); }

// A float's place in IEEE total order, as a signed integer.
std::int32_t total_key(float v)
{
    auto bits = std::bit_cast<std::int32_t>(v);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

struct Quads {
    std::vector<BackdropQuad>& out;
    SceneLayout const& layout;
    std::array<std::uint32_t, THEATRE_COLOURS> const& p;

    void cells(float x, float y, float w, float h, std::uint32_t rgb) const
    {
        float s = static_cast<float>(layout.cell) / layout.scale_factor;
        out.push_back({ { { layout.origin.x + x * s, layout.origin.y + y * s }, { w * s, h * s } }, gui::rgb(rgb) });
    }
    void rect(CellRect const& r, std::uint32_t rgb) const { cells(rnd(r.x), rnd(r.y), rnd(r.w), rnd(r.h), rgb); }
};

void disc(std::vector<BackdropQuad>& out, SceneLayout const& layout, std::uint32_t rgb, float cx, float cy, float r)
{
    if (r >= 1)
        fill_ellipse(out, layout, rgb, cx, cy, r, r);
}

}

std::array<std::uint32_t, THEATRE_COLOURS> const& theatre_palette(bool dark) { return dark ? DARK : LIGHT; }

bool depth_order(std::size_t i, std::size_t j, std::size_t top, std::vector<ScenePerson> const& people)
{
    auto layer = [top](std::size_t k) { return k == 0 ? 2 : k < 3 ? 1 : k < top ? 0 : 3; };
    int li = layer(i), lj = layer(j);
    if (li != lj)
        return li < lj;
    return total_key(people[i].y) < total_key(people[j].y);
}

SceneLayout build_scene_layout(gui::Bounds bounds, float sf, std::size_t entries, bool appended)
{
    SceneLayout l;
    float W = bounds.size.width, H = bounds.size.height;
    l.key = { bounds, entries, sf, appended };
    l.origin = bounds.origin;
    l.scale_factor = sf;
    int s = std::max(static_cast<int>(std::floor(std::min(H * sf / 190, W * sf / 300))), 1);
    l.cell = s;
    l.vw = static_cast<int>(std::floor(W * sf / static_cast<float>(s)));
    l.vh = static_cast<int>(std::floor(H * sf / static_cast<float>(s)));
    float VW = static_cast<float>(l.vw), VH = static_cast<float>(l.vh);
    l.cx = std::floor(0.5f * VW);
    l.y0 = rnd(0.58f * VH);
    l.sw = rnd(std::min(0.46f * VW, 176.0f));
    l.a = std::max(rnd(0.07f * VH), 8.0f);
    l.b = std::max(rnd(0.035f * VH), 4.0f);
    float yA = rnd(0.45f * l.a + l.y0);
    float gap = std::floor(std::min(0.85f * l.sw / 3.5f, 42.0f));
    float yB = rnd(l.y0 - 0.6f * l.a - 6);

    std::size_t m = appended && entries > 0 ? entries - 1 : entries;
    std::size_t top = std::min<std::size_t>(m, 10);
    l.top = top;
    float fs = static_cast<float>(s);
    for (std::size_t i = 0; i < top; ++i) {
        float x = 0, y = 0;
        if (i == 0) {
            x = l.cx;
            y = yA - 10;
        } else if (i == 1) {
            x = l.cx - gap;
            y = yA - 6;
        } else if (i == 2) {
            x = l.cx + gap;
            y = yA - 4;
        } else {
            std::size_t k = i - 3;
            x = l.cx + gap * (std::floor(static_cast<float>(k / 2)) + 0.5f) * (k % 2 == 0 ? -1.0f : 1.0f);
            y = yB;
        }
        l.people.push_back({ 7 * static_cast<std::uint64_t>(i), rnd(x * fs), rnd(y * fs), 2 * fs, 0, true });
    }
    auto crowd = place_crowd({ s, W * sf, H * sf, l.y0, l.a, l.b, entries - top, appended });
    l.people.insert(l.people.end(), crowd.begin(), crowd.end());

    l.order.resize(l.people.size());
    std::iota(l.order.begin(), l.order.end(), std::size_t { 0 });
    std::stable_sort(l.order.begin(), l.order.end(), [&](std::size_t i, std::size_t j) { return depth_order(i, j, top, l.people); });

    float H3 = rnd(0.19f * VH);
    float W3 = rnd(std::min(0.42f * VW, 2.7f * H3));
    l.screen = { l.cx - std::floor(0.5f * W3), rnd(0.06f * VH), W3, H3 };
    float spw = rnd(0.42f * H3), sph = rnd(1.25f * H3);
    l.speakers = { CellRect { l.screen.x - spw - 5, l.screen.y + 3, spw, sph }, CellRect { l.screen.x + W3 + 5, l.screen.y + 3, spw, sph } };
    l.riser = { l.cx - 0.85f * l.sw, yB - 1, 1.7f * l.sw, std::max(l.y0 - yB + 2, 4.0f) };
    l.podiums = { CellRect { l.cx - 20, yA - 10, 40, 14 }, CellRect { l.cx - gap - 17, yA - 6, 34, 10 }, CellRect { l.cx + gap - 17, yA - 4, 34, 8 } };
    return l;
}

void fill_ellipse(std::vector<BackdropQuad>& quads, SceneLayout const& layout, std::uint32_t rgb, float cx, float cy, float rx, float ry)
{
    if (!(ry > 0 && rx >= 1 && ry >= 1))
        return;
    Quads q { quads, layout, theatre_palette(true) };
    for (float r = -ry; r < ry; r += 1) {
        float t = (r + 0.5f) / ry;
        float half = rnd(std::sqrt(std::max(1 - t * t, 0.0f)) * rx);
        if (half > 0)
            q.cells(rnd(cx - half), rnd(cy + r), 2 * half, 1, rgb);
    }
}

std::vector<BackdropQuad> build_backdrop(SceneLayout const& l, bool dark)
{
    std::vector<BackdropQuad> out;
    out.reserve(2048);
    auto const& P = theatre_palette(dark);
    Quads q { out, l, P };
    float VW = static_cast<float>(l.vw), VH = static_cast<float>(l.vh);
    float horizon = l.y0 - l.a;

    // Sky in six bands with a dithered seam under each.
    float band_h = std::ceil(horizon / 6);
    for (int i = 0; i < 6; ++i) {
        q.cells(0, rnd(static_cast<float>(i) * band_h), VW, band_h, P[static_cast<size_t>(i)]);
        if (i <= 4) {
            float y = rnd(static_cast<float>(i + 1) * band_h - 1);
            for (int x = i % 2; x < l.vw; x += 2)
                q.cells(static_cast<float>(x), y, 1, 1, P[static_cast<size_t>(i + 1)]);
        }
    }
    q.cells(0, rnd(horizon), VW, rnd(VH - horizon), P[12]);

    if (l.vw >= 6) {
        int count = l.vw / 6;
        auto rows = static_cast<std::uint32_t>(std::floor(std::max(0.55f * horizon, 1.0f)));
        for (int k = 0; k < count; ++k) {
            auto h = static_cast<std::uint32_t>(finalise((static_cast<std::uint64_t>(k) << 32) ^ 0x1DAA66D3AULL));
            q.cells(static_cast<float>(h % static_cast<std::uint32_t>(l.vw)), static_cast<float>((h >> 12) % rows), 1, 1, P[6]);
        }
    }

    struct Skyline {
        std::uint32_t colour;
        float base;
        float factor;
        std::uint64_t seed;
        int layer;
    };
    Skyline const layers[2] = { { P[7], horizon, 0.3f, 5, 0 }, { P[8], horizon + 2, 0.22f, 9, 1 } };
    for (auto const& sky : layers) {
        float x = -static_cast<float>(finalise(sky.seed) % 8);
        for (std::uint64_t n = 0; x < VW; ++n) {
            auto h = static_cast<std::uint32_t>(finalise(((n << 32) + sky.seed) ^ 0x9E3779B9ULL));
            float height = rnd(static_cast<float>((h >> 8) % 1000) / 1000 * VH * sky.factor + 0.06f * VH);
            float top = rnd(sky.base - height);
            float width = static_cast<float>(h % 13 + 6);
            q.cells(rnd(x), top, width, height, sky.colour);
            if (h % 5 == 0)
                q.cells(std::floor(0.5f * width) + x, rnd(top - 4), 1, 4, sky.colour);
            for (float wy = top + 2; wy < sky.base - 2; wy += 3) {
                for (float wx = x + 1 + static_cast<float>(sky.layer); wx < x + width - 1; wx += 2) {
                    auto ux = static_cast<std::uint64_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(wx)));
                    auto uy = static_cast<std::uint64_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(wy)));
                    auto w = static_cast<std::uint32_t>(finalise(((ux << 32) + sky.seed + 31) ^ (uy * 0x9E3779B9ULL)));
                    if (w % 100 <= 25)
                        q.cells(wx, wy, 1, 1, P[9 + (w / 100) % 3]);
                }
            }
            x += width + static_cast<float>((h >> 20) & 1);
        }
    }

    // The truss with its lattice and two posts.
    float tx = rnd(l.cx - l.sw), tw = rnd(2 * l.sw);
    q.cells(tx, 2, tw, 1, P[19]);
    q.cells(tx, 6, tw, 1, P[18]);
    for (float xs = l.cx - l.sw; xs < l.cx + l.sw; xs += 6) {
        float const lattice[6][2] = { { 0, 3 }, { 5, 3 }, { 1, 4 }, { 4, 4 }, { 2, 5 }, { 3, 5 } };
        for (auto const& c : lattice)
            q.cells(rnd(xs + c[0]), c[1], 1, 1, P[18]);
    }
    q.cells(tx, 2, 2, rnd(l.y0 - 2), P[18]);
    q.cells(rnd(l.cx + l.sw - 2), 2, 2, rnd(l.y0 - 2), P[18]);

    for (auto const& sp : l.speakers) {
        q.cells(rnd(sp.x), rnd(sp.y), rnd(sp.w), rnd(sp.h), P[20]);
        q.cells(sp.x, sp.y, sp.w, 1, P[19]);
        q.cells(sp.x, sp.y, 1, sp.h, P[18]);
        q.cells(rnd(sp.x + sp.w - 1), sp.y, 1, sp.h, P[18]);
        float r = std::floor((sp.w - 4) * 0.5f);
        float mx = sp.x + 0.5f * sp.w;
        disc(out, l, P[18], mx, sp.y + 2 + r, 0.7f * r);
        disc(out, l, P[20], mx, sp.y + 2 + r, 0.55f * 0.7f * r);
        disc(out, l, P[18], mx, sp.y + sp.h - 2 - r, r);
        disc(out, l, P[20], mx, sp.y + sp.h - 2 - r, 0.55f * r);
    }

    q.cells(l.screen.x - 2, l.screen.y - 2, l.screen.w + 4, l.screen.h + 4, P[21]);
    q.cells(l.screen.x, l.screen.y, l.screen.w, l.screen.h, P[22]);

    fill_ellipse(out, l, P[15], l.cx, l.y0 + l.b, l.sw, l.a);
    fill_ellipse(out, l, P[16], l.cx, l.y0, l.sw, l.a);
    fill_ellipse(out, l, P[13], l.cx, l.y0, l.sw - 2, l.a - 1);
    fill_ellipse(out, l, P[14], l.cx, l.y0 - 1, 0.7f * l.sw, 0.6f * l.a);
    for (float x = l.cx - l.sw + 4; x < l.cx + l.sw - 4; x += 4) {
        float u = (x - l.cx) / l.sw;
        q.cells(rnd(x), rnd(std::sqrt(1 - u * u) * l.a + l.y0 + l.b - 1), 1, 1, P[17]);
    }

    q.rect(l.riser, P[15]);
    q.cells(rnd(l.riser.x), rnd(l.riser.y), rnd(l.riser.w), 1, P[14]);
    for (size_t i = 0; i < 3; ++i) {
        auto const& pd = l.podiums[i];
        q.rect(pd, P[15]);
        q.cells(rnd(pd.x), rnd(pd.y), rnd(pd.w), 1, i == 0 ? 0xE8B04Au : P[14]);
        q.cells(rnd(pd.x), rnd(pd.y + pd.h - 1), rnd(pd.w), 1, P[17]);
    }
    return out;
}

std::vector<BackdropQuad> flatten_backdrop(std::vector<BackdropQuad> const& quads)
{
    auto shown = [](BackdropQuad const& q) { return q.bounds.size.width > 0 && q.bounds.size.height > 0; };
    std::vector<float> xs, ys;
    xs.reserve(2 * quads.size());
    ys.reserve(2 * quads.size());
    for (auto const& q : quads) {
        if (q.colour.a != 1)
            return quads;
        if (!shown(q))
            continue;
        xs.insert(xs.end(), { q.bounds.left(), q.bounds.right() });
        ys.insert(ys.end(), { q.bounds.top(), q.bounds.bottom() });
    }
    for (auto* v : { &xs, &ys }) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    if (xs.size() < 2 || ys.size() < 2)
        return {};
    // The grid the quads' sides make, each of its cells holding the last quad over it.
    size_t nx = xs.size() - 1, ny = ys.size() - 1;
    std::vector<std::int32_t> last(nx * ny, -1);
    auto at = [](std::vector<float> const& v, float x) { return static_cast<size_t>(std::lower_bound(v.begin(), v.end(), x) - v.begin()); };
    for (size_t i = 0; i < quads.size(); ++i) {
        auto const& b = quads[i].bounds;
        if (!shown(quads[i]))
            continue;
        size_t x0 = at(xs, b.left()), x1 = at(xs, b.right());
        for (size_t y = at(ys, b.top()), y1 = at(ys, b.bottom()); y < y1; ++y)
            std::fill(last.begin() + static_cast<std::ptrdiff_t>(y * nx + x0), last.begin() + static_cast<std::ptrdiff_t>(y * nx + x1), static_cast<std::int32_t>(i));
    }
    // Each row's runs of one colour, carried down while the next row has the same run.
    struct Run {
        size_t x0, x1, y0;
        gui::Hsla colour;
    };
    std::vector<BackdropQuad> out;
    std::vector<Run> open, next;
    for (size_t y = 0; y <= ny; ++y) {
        next.clear();
        for (size_t x = 0; y < ny && x < nx;) {
            auto const* row = &last[y * nx];
            size_t end = x + 1;
            if (row[x] >= 0) {
                auto colour = quads[static_cast<size_t>(row[x])].colour;
                while (end < nx && row[end] >= 0 && quads[static_cast<size_t>(row[end])].colour == colour)
                    ++end;
                next.push_back({ x, end, y, colour });
            }
            x = end;
        }
        size_t j = 0;
        for (auto const& r : open) {
            while (j < next.size() && next[j].x0 < r.x0)
                ++j;
            if (j < next.size() && next[j].x0 == r.x0 && next[j].x1 == r.x1 && next[j].colour == r.colour)
                next[j].y0 = r.y0;
            else
                out.push_back({ { { xs[r.x0], ys[r.y0] }, { xs[r.x1] - xs[r.x0], ys[y] - ys[r.y0] } }, r.colour });
        }
        std::swap(open, next);
    }
    return out;
}

BackdropBase backdrop_base(std::vector<BackdropQuad> quads, gui::Bounds within)
{
    // The area each colour shows inside, the quads lying over no other.
    std::vector<std::pair<gui::Hsla, double>> shown;
    double covered = 0;
    for (auto const& q : quads) {
        auto part = q.bounds.intersect(within);
        if (part.is_empty())
            continue;
        double area = static_cast<double>(part.size.width) * part.size.height;
        covered += area;
        auto it = std::find_if(shown.begin(), shown.end(), [&](auto const& c) { return c.first == q.colour; });
        if (it == shown.end())
            shown.emplace_back(q.colour, area);
        else
            it->second += area;
    }
    double whole = static_cast<double>(within.size.width) * within.size.height;
    if (shown.empty() || covered < whole * (1 - 1e-6))
        return { std::nullopt, std::move(quads) };
    auto colour = std::max_element(shown.begin(), shown.end(), [](auto const& a, auto const& b) { return a.second < b.second; })->first;
    std::erase_if(quads, [&](BackdropQuad const& q) { return q.colour == colour && within.holds(q.bounds); });
    return { BackdropQuad { within, colour }, std::move(quads) };
}

}
