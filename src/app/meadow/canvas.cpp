#include "app/meadow/canvas.h"

#include "base/hash.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>

#include "base/clock.h"
#include "gui/window.h"
#include "world/mind.h"

namespace meadow {

namespace wt = world::terrain;

namespace {

// Rows of a small character map, each character one pixel ('.' bare), run by
// run into rectangles.
Sprite sprite_from_rows(std::uint8_t width, std::initializer_list<std::string_view> rows, std::initializer_list<std::pair<char, std::uint32_t>> palette)
{
    Sprite sprite;
    sprite.width = width;
    sprite.height = static_cast<std::uint8_t>(rows.size());
    std::uint8_t y = 0;
    for (auto row : rows) {
        size_t x = 0;
        while (x < row.size()) {
            char c = row[x];
            size_t end = x + 1;
            while (end < row.size() && row[end] == c)
                ++end;
            if (c != '.') {
                for (auto const& [key, color] : palette) {
                    if (key == c)
                        sprite.rects.push_back({ static_cast<std::uint8_t>(x), y, static_cast<std::uint8_t>(end - x), 1, color });
                }
            }
            x = end;
        }
        ++y;
    }
    return sprite;
}

float floor_to_block(std::int32_t v) { return static_cast<float>(static_cast<std::int32_t>(std::floor(static_cast<float>(v) / 8.0f)) * 8); }

std::int64_t tile_count(wt::TileRect const& r)
{
    return (static_cast<std::int64_t>(r.x_max) - r.x_min + 1) * (static_cast<std::int64_t>(r.y_max) - r.y_min + 1);
}

}

Sprite const& quorb_sprite()
{
    static Sprite const sprite = sprite_from_rows(16,
        {
            "....ooo..ooo....",
            "...owwwoowwwo...",
            "...owwwvowwvo...",
            "....owvvovvo....",
            "....oooooooooo..",
            "..ooybbyybbyoyo.",
            ".oyybbyybbyyoyeo",
            "oyyybbyybbyyoyyo",
            "oyyybbyybbyyoyyo",
            ".oyybbyybbyyoooo",
            "..ooybbyybbyo...",
            "....oooooooo....",
            ".....e..e..e....",
            ".....e..e..e....",
            "................",
        },
        { { 'o', OUTLINE_COLOR }, { 'w', 0xC0C8D5 }, { 'v', 0x8F9BAF }, { 'y', 0xF6B85A }, { 'b', 0x724541 }, { 'e', 0x586378 } });
    return sprite;
}

Sprite const& question_sprite()
{
    static Sprite const sprite = sprite_from_rows(8,
        {
            ".oooooo.",
            "oooqqooo",
            "ooqooqoo",
            "oooooqoo",
            "ooooqooo",
            "oooqoooo",
            "oooooooo",
            "oooqoooo",
            ".oooooo.",
        },
        { { 'o', OUTLINE_COLOR }, { 'q', 0xF1F1F1 } });
    return sprite;
}

MeadowView fit_view(gui::Bounds bounds, float s, float cover)
{
    float w = bounds.size.width, h = bounds.size.height;
    float visible = (1 - cover) * w;
    float zoom = std::max(std::floor(std::min(visible / 640.0f, h / 384.0f) * s), 1.0f) / s;
    MeadowView view;
    view.origin_x = bounds.origin.x;
    view.origin_y = bounds.origin.y;
    view.zoom = zoom;
    view.camera_x = std::floor(112.0f - visible / zoom / 2);
    view.camera_y = std::floor(12.8f - h / zoom / 2);
    return view;
}

wt::TileRect visible_tiles(gui::Bounds bounds, MeadowView const& view)
{
    return {
        static_cast<std::int32_t>(std::floor(view.camera_x / 16)),
        static_cast<std::int32_t>(std::floor(view.camera_y / 16)),
        static_cast<std::int32_t>(std::ceil((bounds.size.width / view.zoom + view.camera_x) / 16)),
        static_cast<std::int32_t>(std::ceil((bounds.size.height / view.zoom + view.camera_y) / 16)),
    };
}

std::optional<wt::TileRect> ground_rebuild_rect(std::optional<wt::TileRect> cached, wt::TileRect visible)
{
    if (cached && covers(*cached, visible))
        return std::nullopt;
    // Snapped outward to blocks of 8 tiles with one block of margin, so small
    // resizes reuse the cache.
    wt::TileRect wanted {
        static_cast<std::int32_t>(floor_to_block(visible.x_min)) - 8,
        static_cast<std::int32_t>(floor_to_block(visible.y_min)) - 8,
        static_cast<std::int32_t>(floor_to_block(visible.x_max)) + 15,
        static_cast<std::int32_t>(floor_to_block(visible.y_max)) + 15,
    };
    if (cached) {
        wt::TileRect both {
            std::min(cached->x_min, wanted.x_min),
            std::min(cached->y_min, wanted.y_min),
            std::max(cached->x_max, wanted.x_max),
            std::max(cached->y_max, wanted.y_max),
        };
        if (tile_count(both) <= 12288)
            return both;
    }
    return wanted;
}

std::uint32_t name_hash(std::string_view name) { return base::fnv1a32(name); }

RoutePoint flight_point(std::uint32_t h, std::uint64_t index, float t)
{
    constexpr float tau = 2 * std::numbers::pi_v<float>;
    float a = static_cast<float>(h % 3600) / 3600.0f * tau;
    float r = static_cast<float>((h >> 12) % 100) / 100.0f * 1.6f + 0.4f;
    RoutePoint spot { 13.5f + r * std::cos(a), 0.5f + 0.8f * r * std::sin(a) };
    // Successive quorbs take alternate sides with growing arcs.
    float bend = 1.6f * static_cast<float>((index + 1) / 2);
    if (index % 2 == 1)
        bend = -bend;
    RoutePoint control { (spot.x + 1.7f) / 2, (spot.y + 0.4f) / 2 + bend };
    float u = 1 - t;
    RoutePoint p {
        u * u * 1.7f + 2 * u * t * control.x + t * t * spot.x,
        u * u * 0.4f + 2 * u * t * control.y + t * t * spot.y,
    };
    float k = static_cast<float>(h % 628);
    p.y += 0.25f * std::sin(k / 100 + 17 * t) * (1 - t);
    return p;
}

std::vector<float> trail_steps(float progress)
{
    std::vector<float> steps;
    for (float t = 0.03f; t < progress - 0.04f; t += 0.03f)
        steps.push_back(t);
    return steps;
}

gui::Point quorb_sprite_origin(Flight const& flight, std::uint32_t h, std::uint64_t ticks)
{
    auto p = flight_point(h, flight.index, flight.progress);
    bool flutter = flight.state == hive::QuorbState::Flying && (h + static_cast<std::uint32_t>(ticks)) % 2 == 0;
    float bob = flutter ? 1.0f / 16 : 0;
    return { std::round(16 * p.x) - 8, std::round(16 * (p.y + 0.4f - bob)) - 15 };
}

gui::Point queen_origin(std::int64_t unix_millis)
{
    float phase = unix_millis < 0 ? 0 : static_cast<float>(unix_millis % 1200);
    float lift = 0.06f * std::sin(2 * std::numbers::pi_v<float> * phase / 1200) - 0.06f;
    return { 0, std::round(16 * lift) - 16 };
}

std::uint32_t grey_of(std::uint32_t rgb)
{
    std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    std::uint32_t l = (30 * r + 59 * g + 11 * b) / 100;
    std::uint32_t v = std::min<std::uint32_t>(l + (255 - l) / 4, 255);
    return (v << 16) | (v << 8) | v;
}

void paint_pixel_sprite(Sprite const& sprite, bool grey, gui::Window& window, gui::Point corner, float scale)
{
    for (auto const& r : sprite.rects) {
        gui::Quad quad;
        quad.bounds = { { corner.x + r.x * scale, corner.y + r.y * scale }, { r.width * scale, r.height * scale } };
        quad.background = gui::rgb(grey ? grey_of(r.color) : r.color);
        window.paint_quad(quad);
    }
}

void paint_meadow(gui::Bounds bounds, gui::Window& window, PaintInputs const& in)
{
    if (in.bounds)
        *in.bounds = bounds;
    MeadowView view = fit_view(bounds, window.scale_factor(), in.cover);
    float zoom = view.zoom;

    std::optional<Ground> ground;
    if (in.ground && in.terrain) {
        GroundCache& cache = *in.ground;
        std::optional<wt::TileRect> cached;
        if (cache.ground)
            cached = cache.ground->rect;
        if (auto rebuild = ground_rebuild_rect(cached, visible_tiles(bounds, view)))
            cache.ground = ground_mesh(*in.terrain, *rebuild);
        ground = cache.ground;
    }

    window.with_content_mask(gui::ContentMask { bounds }, [&] {
        if (ground && ground->mesh) {
            auto at = view.to_window(16.0f * static_cast<float>(ground->rect.x_min), 16.0f * static_cast<float>(ground->rect.y_min));
            window.paint_mesh(ground->mesh, gui::Transform { zoom, 0, 0, zoom, at.x, at.y }, 1.0f);
        }
        auto const& art = sprites();
        paint_pixel_sprite(art.hive, false, window, view.to_window(0, 0), zoom);
        auto queen = queen_origin(base::unix_millis());
        paint_pixel_sprite(art.queen, false, window, view.to_window(queen.x, queen.y), zoom);

        for (auto const& flight : in.flights) {
            std::uint32_t h = name_hash(flight.name);
            if (flight.state != hive::QuorbState::Home) {
                for (float t : trail_steps(flight.progress)) {
                    auto p = flight_point(h, flight.index, t);
                    gui::Quad dot;
                    auto corner = view.to_window(std::round(16 * p.x) - 1, std::round(16 * p.y) - 1);
                    dot.bounds = { corner, { 2 * zoom, 2 * zoom } };
                    dot.background = gui::Hsla { 0, 0, 252.0f / 255.0f, 1 };
                    window.paint_quad(dot);
                }
            }
            auto origin = quorb_sprite_origin(flight, h, in.ticks);
            bool lost = flight.state == hive::QuorbState::Lost;
            paint_pixel_sprite(quorb_sprite(), lost, window, view.to_window(origin.x, origin.y), zoom);
            if (lost) {
                auto p = flight_point(h, flight.index, flight.progress);
                paint_pixel_sprite(question_sprite(), false, window, view.to_window(std::round(16 * (p.x + 0.6f)) - 4, std::round(16 * (p.y - 0.2f)) - 9), zoom);
            }
        }
    });
}

}
