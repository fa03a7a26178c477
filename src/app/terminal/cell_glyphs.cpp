#include "app/terminal/cell_glyphs.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <unordered_map>

#include "gui/scene.h"

namespace terminal {

namespace {

enum class Line : std::uint8_t { None, Light, Heavy, Double };

// The up, right, down and left arms of U+2500..U+257F: '.' none, 'l' light,
// 'h' heavy, 'd' double; '*' for the dashed lines, arcs and diagonals.
// clang-format off
constexpr char const ARMS[] =
    ".l.l" ".h.h" "l.l." "h.h." // ─ ━ │ ┃
    "****" "****" "****" "****" // ┄ ┅ ┆ ┇
    "****" "****" "****" "****" // ┈ ┉ ┊ ┋
    ".ll." ".hl." ".lh." ".hh." // ┌ ┍ ┎ ┏
    "..ll" "..lh" "..hl" "..hh" // ┐ ┑ ┒ ┓
    "ll.." "lh.." "hl.." "hh.." // └ ┕ ┖ ┗
    "l..l" "l..h" "h..l" "h..h" // ┘ ┙ ┚ ┛
    "lll." "lhl." "hll." "llh." // ├ ┝ ┞ ┟
    "hlh." "hhl." "lhh." "hhh." // ┠ ┡ ┢ ┣
    "l.ll" "l.lh" "h.ll" "l.hl" // ┤ ┥ ┦ ┧
    "h.hl" "h.lh" "l.hh" "h.hh" // ┨ ┩ ┪ ┫
    ".lll" ".llh" ".hll" ".hlh" // ┬ ┭ ┮ ┯
    ".lhl" ".lhh" ".hhl" ".hhh" // ┰ ┱ ┲ ┳
    "ll.l" "ll.h" "lh.l" "lh.h" // ┴ ┵ ┶ ┷
    "hl.l" "hl.h" "hh.l" "hh.h" // ┸ ┹ ┺ ┻
    "llll" "lllh" "lhll" "lhlh" // ┼ ┽ ┾ ┿
    "hlll" "llhl" "hlhl" "hllh" // ╀ ╁ ╂ ╃
    "hhll" "llhh" "lhhl" "hhlh" // ╄ ╅ ╆ ╇
    "lhhh" "hlhh" "hhhl" "hhhh" // ╈ ╉ ╊ ╋
    "****" "****" "****" "****" // ╌ ╍ ╎ ╏
    ".d.d" "d.d." ".dl." ".ld." // ═ ║ ╒ ╓
    ".dd." "..ld" "..dl" "..dd" // ╔ ╕ ╖ ╗
    "ld.." "dl.." "dd.." "l..d" // ╘ ╙ ╚ ╛
    "d..l" "d..d" "ldl." "dld." // ╜ ╝ ╞ ╟
    "ddd." "l.ld" "d.dl" "d.dd" // ╠ ╡ ╢ ╣
    ".dld" ".ldl" ".ddd" "ld.d" // ╤ ╥ ╦ ╧
    "dl.l" "dd.d" "ldld" "dldl" // ╨ ╩ ╪ ╫
    "dddd" "****" "****" "****" // ╬ ╭ ╮ ╯
    "****" "****" "****" "****" // ╰ ╱ ╲ ╳
    "...l" "l..." ".l.." "..l." // ╴ ╵ ╶ ╷
    "...h" "h..." ".h.." "..h." // ╸ ╹ ╺ ╻
    ".h.l" "l.h." ".l.h" "h.l."; // ╼ ╽ ╾ ╿
// clang-format on
static_assert(sizeof ARMS == 128 * 4 + 1);

Line line_of(char k)
{
    switch (k) {
    case 'l':
        return Line::Light;
    case 'h':
        return Line::Heavy;
    case 'd':
        return Line::Double;
    default:
        return Line::None;
    }
}

int thickness(Line k, int t) { return k == Line::Heavy ? 2 * t : k == Line::Double ? 3 * t : t; }

// Pixels [a, b) along one axis.
struct Band {
    int a { 0 };
    int b { 0 };
};

// A stroke centred in `extent` pixels; every cell of one size puts it on the same pixels.
Band centred(int extent, int stroke)
{
    stroke = std::clamp(stroke, 1, std::max(extent, 1));
    int a = (extent - stroke) / 2;
    return { a, a + stroke };
}

class Canvas {
public:
    Canvas(int width, int height)
        : m_width(width)
        , m_height(height)
        , m_pixels(size_t(width) * size_t(height), 0)
    {
    }
    int width() const { return m_width; }
    int height() const { return m_height; }

    void fill(int x0, int y0, int x1, int y1, std::uint8_t alpha = 255)
    {
        x0 = std::clamp(x0, 0, m_width), x1 = std::clamp(x1, 0, m_width);
        y0 = std::clamp(y0, 0, m_height), y1 = std::clamp(y1, 0, m_height);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                auto& p = m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
                p = std::max(p, alpha);
            }
    }
    // A rectangle given along and across an axis.
    void span(bool vertical, int along0, int along1, int across0, int across1)
    {
        if (vertical)
            fill(across0, along0, across1, along1);
        else
            fill(along0, across0, along1, across1);
    }
    // Antialiased shapes: each pixel's share of its 4 × 4 sample points that are inside.
    template <typename Inside>
    void cover(Inside const& inside)
    {
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) {
                int n = 0;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i)
                        n += inside(float(x) + (float(i) + 0.5f) / 4, float(y) + (float(j) + 0.5f) / 4) ? 1 : 0;
                auto& p = m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
                p = std::max(p, std::uint8_t((n * 255 + 8) / 16));
            }
    }
    std::vector<std::uint8_t> take() { return std::move(m_pixels); }

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_pixels;
};

// The arms lying along one axis: `neg` and `pos` towards its start and end
// (left and right, or up and down), `side_neg` and `side_pos` the arms across it.
// Every arm reaches the cell's edge, so it meets its neighbour's arm there.
void draw_arms(Canvas& c, bool vertical, Line neg, Line pos, Line side_neg, Line side_pos, int t)
{
    int along = vertical ? c.height() : c.width();
    int across = vertical ? c.width() : c.height();
    // Where the lines across this axis lie along it.
    Band dbl = centred(along, 3 * t);
    bool side_double = side_neg == Line::Double || side_pos == Line::Double;
    bool side_both_double = side_neg == Line::Double && side_pos == Line::Double;
    std::optional<Band> side_single;
    for (Line k : { side_neg, side_pos }) {
        if (k != Line::Light && k != Line::Heavy)
            continue;
        Band b = centred(along, thickness(k, t));
        side_single = side_single ? Band { std::min(side_single->a, b.a), std::max(side_single->b, b.b) } : b;
    }
    for (bool at_end : { false, true }) {
        Line k = at_end ? pos : neg;
        if (k == Line::None)
            continue;
        bool opposite = (at_end ? neg : pos) != Line::None;
        auto draw = [&](int inner_start, int inner_end, Band lane) {
            if (at_end)
                c.span(vertical, inner_start, along, lane.a, lane.b);
            else
                c.span(vertical, 0, inner_end, lane.a, lane.b);
        };
        if (k == Line::Double) {
            Band outer = centred(across, 3 * t);
            for (int lane = 0; lane < 2; ++lane) {
                Line near = lane == 0 ? side_neg : side_pos;
                Line far = lane == 0 ? side_pos : side_neg;
                int start = dbl.a, end = dbl.b;
                if (near == Line::Double) {
                    // The inner corner: this line meets the near arm's inner line.
                    start = dbl.a + 2 * t;
                    end = dbl.a + t;
                } else if (far == Line::Double) {
                    // The outer corner: it runs on to the far arm's outer line.
                } else if (side_single) {
                    start = side_single->a;
                    end = side_single->b;
                }
                int a = outer.a + lane * 2 * t;
                draw(start, end, { a, a + t });
            }
            continue;
        }
        Band own = centred(across, thickness(k, t));
        int start, end;
        if (side_double && !opposite && side_both_double) {
            // A single line into the side of a double one stops at its near line.
            start = dbl.a + 2 * t;
            end = dbl.a + t;
        } else if (side_double) {
            // Into a double corner, or across a double line: over both lines.
            start = dbl.a;
            end = dbl.b;
        } else if (side_single) {
            start = side_single->a;
            end = side_single->b;
        } else {
            Band centre = centred(along, thickness(k, t));
            start = centre.a;
            end = centre.b;
        }
        draw(start, end, own);
    }
}

void draw_dashes(Canvas& c, bool vertical, Line k, int count, int t)
{
    int along = vertical ? c.height() : c.width();
    Band own = centred(vertical ? c.width() : c.height(), thickness(k, t));
    int gap = std::max(1, int(std::lround(float(along) / float(count) / 3)));
    // Half the gap at each end of a dash keeps the spacing even across cells.
    for (int i = 0; i < count; ++i) {
        int s0 = i * along / count, s1 = (i + 1) * along / count;
        int a = s0 + gap / 2, b = s1 - (gap - gap / 2);
        c.span(vertical, a, std::max(a + 1, b), own.a, own.b);
    }
}

float segment_distance(float x, float y, float x0, float y0, float x1, float y1)
{
    float dx = x1 - x0, dy = y1 - y0;
    float len = dx * dx + dy * dy;
    float u = len > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len, 0.f, 1.f) : 0.f;
    return std::hypot(x - (x0 + u * dx), y - (y0 + u * dy));
}

// A light quarter circle joining the arms towards (sx, sy), on the light lines' centres.
void draw_arc(Canvas& c, int sx, int sy, int t)
{
    float w = float(c.width()), h = float(c.height());
    Band bx = centred(c.width(), t), by = centred(c.height(), t);
    float cx = float(bx.a + bx.b) / 2, cy = float(by.a + by.b) / 2;
    float r = std::min({ cx, w - cx, cy, h - cy });
    float ox = cx + float(sx) * r, oy = cy + float(sy) * r;
    float half = float(t) / 2;
    c.cover([&](float x, float y) {
        bool past_x = (x - ox) * float(sx) > 0, past_y = (y - oy) * float(sy) > 0;
        if (!past_x && !past_y)
            return std::abs(std::hypot(x - ox, y - oy) - r) <= half;
        return (past_x && std::abs(y - cy) <= half) || (past_y && std::abs(x - cx) <= half);
    });
}

void draw_block(Canvas& c, char32_t ch)
{
    int w = c.width(), h = c.height();
    auto eighths = [](int extent, int n) { return (extent * n + 4) / 8; };
    int mx = w / 2, my = h / 2;
    if (ch == 0x2580) {
        c.fill(0, 0, w, my);
    } else if (ch >= 0x2581 && ch <= 0x2588) {
        c.fill(0, h - eighths(h, int(ch - 0x2580)), w, h);
    } else if (ch >= 0x2589 && ch <= 0x258F) {
        c.fill(0, 0, eighths(w, int(0x2590 - ch)), h);
    } else if (ch == 0x2590) {
        c.fill(mx, 0, w, h);
    } else if (ch >= 0x2591 && ch <= 0x2593) {
        static constexpr std::uint8_t SHADES[] = { 64, 128, 191 };
        c.fill(0, 0, w, h, SHADES[ch - 0x2591]);
    } else if (ch == 0x2594) {
        c.fill(0, 0, w, eighths(h, 1));
    } else if (ch == 0x2595) {
        c.fill(w - eighths(w, 1), 0, w, h);
    } else {
        // Quadrants: upper left 1, upper right 2, lower left 4, lower right 8.
        static constexpr std::uint8_t QUADRANTS[] = { 4, 8, 1, 13, 9, 7, 11, 2, 6, 14 };
        int q = QUADRANTS[ch - 0x2596];
        if (q & 1)
            c.fill(0, 0, mx, my);
        if (q & 2)
            c.fill(mx, 0, w, my);
        if (q & 4)
            c.fill(0, my, mx, h);
        if (q & 8)
            c.fill(mx, my, w, h);
    }
}

void draw_powerline(Canvas& c, char32_t ch, int t)
{
    float w = float(c.width()), h = float(c.height());
    float half = float(t) / 2;
    bool right = ch == 0xE0B0 || ch == 0xE0B1;
    if (ch == 0xE0B0 || ch == 0xE0B2) {
        // The base column is whole, so the triangle meets the block of its segment beside it.
        c.cover([&](float x, float y) {
            float reach = std::max(1.f, w * (1 - std::abs(2 * y / h - 1)));
            return right ? x <= reach : x >= w - reach;
        });
        return;
    }
    float tip = right ? w : 0, base = right ? 0 : w;
    c.cover([&](float x, float y) {
        return segment_distance(x, y, base, 0, tip, h / 2) <= half || segment_distance(x, y, tip, h / 2, base, h) <= half;
    });
}

}

bool is_cell_glyph(char32_t c) { return (c >= 0x2500 && c <= 0x259F) || (c >= 0xE0B0 && c <= 0xE0B3); }

std::vector<std::uint8_t> draw_cell_glyph(char32_t ch, int width, int height, int stroke)
{
    if (!is_cell_glyph(ch) || width <= 0 || height <= 0)
        return {};
    int t = std::max(1, stroke);
    Canvas c(width, height);
    if (ch >= 0x2580 && ch <= 0x259F) {
        draw_block(c, ch);
    } else if (ch >= 0xE0B0) {
        draw_powerline(c, ch, t);
    } else if (ch >= 0x2504 && ch <= 0x250B) {
        int i = int(ch - 0x2504);
        draw_dashes(c, i % 4 >= 2, i % 2 ? Line::Heavy : Line::Light, i < 4 ? 3 : 4, t);
    } else if (ch >= 0x254C && ch <= 0x254F) {
        int i = int(ch - 0x254C);
        draw_dashes(c, i >= 2, i % 2 ? Line::Heavy : Line::Light, 2, t);
    } else if (ch >= 0x256D && ch <= 0x2570) {
        static constexpr int SX[] = { 1, -1, -1, 1 }, SY[] = { 1, 1, -1, -1 };
        draw_arc(c, SX[ch - 0x256D], SY[ch - 0x256D], t);
    } else if (ch >= 0x2571 && ch <= 0x2573) {
        float w = float(width), h = float(height), half = float(t) / 2, len = std::hypot(w, h);
        bool rising = ch != 0x2572, falling = ch != 0x2571;
        c.cover([&](float x, float y) {
            // Distances to the lines through opposite corners, which run on into the next cells.
            return (rising && std::abs(h * x + w * y - w * h) / len <= half) || (falling && std::abs(h * x - w * y) / len <= half);
        });
    } else {
        char const* arms = ARMS + (ch - 0x2500) * 4;
        Line up = line_of(arms[0]), right = line_of(arms[1]), down = line_of(arms[2]), left = line_of(arms[3]);
        draw_arms(c, false, left, right, up, down, t);
        draw_arms(c, true, up, down, left, right, t);
    }
    return c.take();
}

std::shared_ptr<gui::RasterImage const> cell_glyph_raster(char32_t c, int width, int height, int stroke)
{
    if (!is_cell_glyph(c) || width <= 0 || height <= 0 || width >= 4096 || height >= 4096)
        return nullptr;
    stroke = std::clamp(stroke, 1, 255);
    // Painted on the UI thread only; a few sizes of a few hundred characters.
    static std::unordered_map<std::uint64_t, std::shared_ptr<gui::RasterImage const>> cache;
    std::uint64_t key = std::uint64_t(c) << 32 | std::uint64_t(width) << 20 | std::uint64_t(height) << 8 | std::uint64_t(stroke);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    if (cache.size() > 4096)
        cache.clear();
    auto image = std::make_shared<gui::RasterImage>();
    image->id = gui::RasterImage::next_id();
    image->width = width;
    image->height = height;
    image->format = gui::RasterImage::Format::Alpha8;
    image->pixels = draw_cell_glyph(c, width, height, stroke);
    std::shared_ptr<gui::RasterImage const> out = std::move(image);
    cache.emplace(key, out);
    return out;
}

}
