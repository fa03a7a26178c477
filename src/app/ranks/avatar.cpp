#include "app/ranks/avatar.h"

#include <algorithm>

namespace ranks {

std::uint64_t mix(std::uint64_t z)
{
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t avatar_seed(std::string_view user_id)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : user_id)
        h = (h ^ c) * 0x100000001b3ULL;
    return mix(h);
}

std::vector<PixelRect> sprite_from_grid(CellGrid const& grid)
{
    std::array<std::array<bool, GRID>, GRID> covered {};
    std::vector<PixelRect> rects;
    auto same = [&](int x, int y, std::uint32_t c) { return grid[y][x] && *grid[y][x] == c && !covered[y][x]; };
    for (int y = 0; y < GRID; ++y) {
        for (int x = 0; x < GRID; ++x) {
            if (!grid[y][x] || covered[y][x])
                continue;
            auto c = *grid[y][x];
            int w = 1;
            while (x + w < GRID && same(x + w, y, c))
                ++w;
            int h = 1;
            while (y + h < GRID) {
                bool row = true;
                for (int i = 0; i < w; ++i)
                    row = row && same(x + i, y + h, c);
                if (!row)
                    break;
                ++h;
            }
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    covered[y + j][x + i] = true;
            rects.push_back({ static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(w),
                static_cast<std::uint8_t>(h), c });
        }
    }
    return rects;
}

CellGrid outline_grid(CellGrid const& grid)
{
    CellGrid out {};
    auto filled = [&](int x, int y) { return x >= 0 && y >= 0 && x < GRID && y < GRID && grid[y][x].has_value(); };
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x)
            if (!grid[y][x] && (filled(x - 1, y) || filled(x + 1, y) || filled(x, y - 1) || filled(x, y + 1)))
                out[y][x] = 0u;
    return out;
}

std::uint32_t sprite_colour(std::uint32_t rgb, SpriteMode mode)
{
    std::uint32_t r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    switch (mode.kind) {
    case SpriteMode::Kind::Normal:
        return rgb & 0xffffff;
    case SpriteMode::Kind::Grey: {
        std::uint32_t lum = (30 * r + 59 * g + 11 * b) / 100;
        std::uint32_t v = std::min<std::uint32_t>(lum + (255 - lum) / 4, 255);
        return (v << 16) | (v << 8) | v;
    }
    case SpriteMode::Kind::Tint: {
        std::uint32_t t = mode.amount;
        auto ch = [&](std::uint32_t c, std::uint32_t tc) { return (c * (255 - t) + tc * t) / 255; };
        return (ch(r, (mode.tint >> 16) & 0xff) << 16) | (ch(g, (mode.tint >> 8) & 0xff) << 8) | ch(b, mode.tint & 0xff);
    }
    }
    return rgb;
}

}
