// The cloth's meshes: the weave of a tool pick, the seed stitch of a token
// report, the warp threads, and the chunked cache that draws thousands of picks.

#include <algorithm>
#include <cmath>

#include "app/game/loom/loom.h"
#include "app/game/loom/shapes.h"
#include "app/kit/theme.h"

namespace game::loom {

namespace {

using shapes::appearance;
using shapes::line;
using shapes::pair;
using shapes::token;

void rect(mesh::MeshBuilder& b, float x0, float y0, float x1, float y1, mesh::Color top, mesh::Color bottom)
{
    b.quad({ { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 } } }, { top, top, bottom, bottom });
}

// Left half from `edge` to `centre` colour, right half back, across x0..x1.
void thread(mesh::MeshBuilder& b, float centre, float half, float y0, float y1, mesh::Color edge, mesh::Color middle)
{
    b.quad({ { { centre - half, y0 }, { centre, y0 }, { centre, y1 }, { centre - half, y1 } } }, { edge, middle, middle, edge });
    b.quad({ { { centre, y0 }, { centre + half, y0 }, { centre + half, y1 }, { centre, y1 } } }, { middle, edge, edge, middle });
}

std::int64_t positive_mod(std::int64_t v, std::int64_t m)
{
    std::int64_t r = v % m;
    return r < 0 ? r + m : r;
}

float fraction(std::uint64_t z) { return float(z % 10000) / 10000.0f; }

}

bool floats_over(Pick const& pick, std::uint32_t unit, std::uint64_t t)
{
    auto u = std::int64_t(pick.first_unit + unit);
    std::int64_t s = (pick.hash >> 7 & 1) == 0 ? u : -u;
    std::uint64_t h = pick.hash >> 13;
    if (t / 6 == pick.tool)
        return positive_mod(std::int64_t(h % 5) + s + std::int64_t(t % 5), 5) < 4;
    Weave w = WEAVES[pick.hash % 5];
    auto period = std::int64_t(w.period);
    return positive_mod(std::int64_t(h % w.period) + s + std::int64_t(t % w.period), period) < std::int64_t(w.floats);
}

void paint_cloth(mesh::MeshBuilder& b, Pick const& pick)
{
    float W = float(pick.lanes) * LANE;
    if (pick.kind == Pick::Kind::Tokens) {
        std::uint64_t seed = pick.first_unit * 0x2545f4914f6cdd1dull;
        float yc = pick.start + pick.length / 2;
        std::uint64_t n = std::clamp<std::uint64_t>(pick.hash / 60, 2, 48);
        auto stitch = pair(0xA9A49C, 0x766F65, 0.65f);
        for (std::uint64_t k = 0; k < n; ++k) {
            float x = fraction(mix(k ^ seed)) * W;
            line(b, { x - 1.3f, yc + 1.2f }, { x + 1.3f, yc - 1.2f }, 0.9f, stitch);
        }
        if (pick.tool >= 80) {
            std::uint64_t m = std::min<std::uint64_t>(pick.tool / 80, 24);
            auto knot = mesh::rgba(248, 186, 63, 0.7f);
            for (std::uint64_t k = 0; k < m; ++k) {
                float x = fraction(mix((k << 32) ^ seed ^ 0xdead)) * W - 0.9f;
                rect(b, x, yc - 0.9f, x + 1.8f, yc + 0.9f, knot, knot);
            }
        }
        return;
    }
    auto [th, p] = class_metrics(pick.pick_class);
    unsigned hue = pick.pick_class == PickClass::Writing ? 35 : 48 + unsigned(pick.tool % 8);
    std::uint64_t threads = pick.lanes * 6;
    for (std::uint32_t i = 0; i < pick.units; ++i) {
        float y0 = pick.start + float(i) * p, yc = y0 + p / 2;
        auto weft = token(hue, 0.22f);
        rect(b, 0, yc - 0.3f * th, W, yc + 0.3f * th, weft, weft);
        for (std::uint64_t t = 0; t < threads; ++t) {
            if (floats_over(pick, i, t)) {
                float x0 = THREAD * float(t);
                rect(b, x0, yc - th / 2, x0 + THREAD, yc, token(hue, 0.475f), token(hue, 0.95f));
                rect(b, x0, yc, x0 + THREAD, yc + th / 2, token(hue, 0.95f), token(hue, 0.3325f));
            } else {
                unsigned lane = 48 + unsigned((t / 6) % 8);
                thread(b, THREAD * float(t) + 3.5f, 1.3f, y0 - 0.3f, y0 + p + 0.3f, token(lane, 0.36f), token(lane, 0.9f));
            }
        }
    }
    if (pick.mark_flag != 2) {
        float cx = W * (pick.mark + 1) / 2, cy = pick.start + pick.length / 2;
        auto floor = pair(0x0F0E0C, 0xFCFAF6, 1);
        line(b, { cx - 3.6f, cy - 3.6f }, { cx + 3.6f, cy + 3.6f }, 1.3f, floor);
        line(b, { cx - 3.6f, cy + 3.6f }, { cx + 3.6f, cy - 3.6f }, 1.3f, floor);
    }
}

void build_warp(mesh::MeshBuilder& b, std::uint64_t lanes)
{
    for (std::uint64_t t = 0; t < 6 * lanes; ++t) {
        unsigned lane = 48 + unsigned((t / 6) % 8);
        thread(b, THREAD * float(t) + 3.5f, 0.9f, 0, 1, token(lane, 0.168f), token(lane, 0.42f));
    }
}

std::pair<size_t, size_t> Loom::visible(float top, float bottom, bool with_newest) const
{
    size_t count = picks.size();
    if (!with_newest && count > 0)
        --count;
    auto begin = picks.begin(), end = picks.begin() + std::ptrdiff_t(count);
    auto first = std::partition_point(begin, end, [&](Pick const& p) { return p.end() < top; });
    auto last = std::partition_point(begin, end, [&](Pick const& p) { return p.start <= bottom; });
    return { size_t(first - begin), size_t(last - begin) };
}

void Loom::draw_chunks(FrameLayout const& l, gui::Window& window)
{
    float top = (l.top - l.cloth_y) / l.scale, bottom = (l.bottom - l.cloth_y) / l.scale;
    auto [first, last] = visible(top, bottom, false);
    size_t from = first < last ? first / CHUNK : 1, to = first < last ? (last - 1) / CHUNK : 0;
    size_t older = picks.empty() ? 0 : picks.size() - 1;
    std::uint8_t now = appearance();
    for (size_t k = from; first < last && k <= to; ++k) {
        if (chunks.size() <= k)
            chunks.resize(k + 1);
        size_t begin = CHUNK * k, end = std::min(begin + CHUNK, older);
        auto& entry = chunks[k];
        std::uint64_t covered = end - begin;
        if (!entry.valid(covered, now)) {
            mesh::MeshBuilder b;
            for (size_t i = begin; i < end; ++i)
                paint_cloth(b, picks[i]);
            auto finished = std::move(b).finish();
            entry.key = covered;
            entry.mesh = finished ? *finished : nullptr;
            entry.appearance = finished ? now : 2;
            ++entry.builds;
        }
        if (!entry.mesh)
            continue;
        gui::Transform t { l.scale, 0, 0, l.scale, l.cloth_x, l.cloth_y };
        if (energy > 0) {
            float ym = (picks[begin].start + picks[end - 1].start) / 2;
            float sx = (1 + 0.012f * energy * std::sin(phase - 0.035f * ym)) * l.scale;
            float axis = l.width / 2;
            t = { sx, 0, 0, l.scale, l.cloth_x + axis * (l.scale - sx), l.cloth_y };
        }
        window.paint_mesh(entry.mesh, t, 1);
    }
    for (size_t k = 0; k < chunks.size(); ++k)
        if (first >= last || k < from || k > to)
            chunks[k].release();
}

}
