#pragma once
// Sizes known only after layout: invisible canvases inside the measured
// element store what they see during paint and, only when it changed, ask
// for one more render of the owning view once the frame is finished.

#include <array>
#include <cstddef>
#include <memory>

#include "gui/app.h"
#include "gui/canvas.h"
#include "gui/window.h"

namespace workspace::dashboard {

// Floats measured by the dashboard header: its title area and its right-hand controls.
struct TitleRoom {
    std::array<float, 6> values { 0, 0, 0, 0, 0, 0 };
};

}

namespace workspace::measure {

// What one layer takes from the bounds.
enum class Edge : std::uint8_t { Left, Width, Right };
float edge_of(gui::Bounds bounds, Edge edge);

// Records whose fields are compared as floats: a NaN never equals.
template<size_t N>
bool same(std::array<float, N> const& a, std::array<float, N> const& b)
{
    for (size_t i = 0; i < N; ++i) {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

// A layer that writes one field of a room entity (any type with `values`).
template<typename Room>
gui::Canvas room_layer(gui::Entity<Room> room, size_t field, Edge edge)
{
    auto canvas = gui::canvas([](gui::Bounds, gui::Window&) { },
        [room, field, edge](gui::Bounds bounds, gui::Window& window, gui::App& app) {
            float value = edge_of(bounds, edge);
            auto current = room.read(app).values;
            auto next = current;
            next[field] = value;
            if (same(current, next))
                return;
            window.defer([weak = room.downgrade(), field, value](gui::Window&, gui::App& app) {
                weak.update(app, [&](Room& r, gui::Context<Room>& cx) {
                    auto before = r.values;
                    r.values[field] = value;
                    if (!same(before, r.values))
                        cx.notify();
                });
            });
        });
    canvas.absolute().top(0).left(0).size_full();
    return canvas;
}

// The dashboard page's origin and size, shared with the views that read them.
struct PageCells {
    std::shared_ptr<gui::Point> origin { std::make_shared<gui::Point>() };
    std::shared_ptr<gui::Size> size { std::make_shared<gui::Size>() };
};

// Stores the page's bounds; a new size re-renders the owner once, after the frame.
template<typename Owner>
gui::Canvas page_layer(PageCells cells, gui::WeakEntity<Owner> owner)
{
    auto canvas = gui::canvas([](gui::Bounds, gui::Window&) { },
        [cells, owner](gui::Bounds bounds, gui::Window& window) {
            *cells.origin = bounds.origin;
            if (cells.size->width == bounds.size.width && cells.size->height == bounds.size.height)
                return;
            *cells.size = bounds.size;
            window.defer([owner](gui::Window&, gui::App& app) { owner.update(app, [](Owner&, gui::Context<Owner>& cx) { cx.notify(); }); });
        });
    canvas.absolute().top(0).left(0).size_full();
    return canvas;
}

}
