/*
 * Wraps a row's content in a frame that records its bounds into the shared geometry and, during a
 * drag, shifts it by a spring toward the offset DragState wants. With reduced motion no springs
 * are made, and the marker on the target row shows the landing place instead.
 */
#include "app/workspace/row_frame.h"

#include "app/kit/theme.h"
#include "gui/canvas.h"
#include "gui/div.h"

namespace workspace::reorder {

gui::AnyElement drop_marker(std::optional<float> top, bool at_bottom)
{
    auto accent = theme::is_dark() ? gui::rgb(0xFFCB70) : gui::rgb(0xC48D0E);
    auto marker = gui::div().id("drop-marker").absolute().left(8).right(8).h(2).rounded_full().bg(accent);
    if (top)
        marker.top(*top);
    else if (at_bottom)
        marker.bottom(0);
    else
        marker.top(0);
    return marker;
}

gui::AnyElement row_frame(DragState& drag, DragList kind, size_t project, size_t row, gui::AnyElement content, gui::Window& window, gui::App& app)
{
    bool part = drag.takes_part(kind, project);
    bool reduce = app.reduce_motion();
    float offset = 0;
    if (part && !reduce) {
        // Springs are made on first use and live in the drag state, since the frame itself is
        // rebuilt on each call. finish_when_settled waits for them and clears them.
        auto it = drag.row_springs.find(row);
        if (it == drag.row_springs.end())
            it = drag.row_springs.emplace(row, make_spring()).first;
        offset = it->second.step(window, false, drag.desired_offset(row));
    }

    auto frame = gui::div().relative().top(offset);
    auto geometry = drag.geometry;
    // The callback captures the shared pointer by value, so the geometry stays alive for as long
    // as the canvas does.
    frame.child(gui::canvas([geometry, kind, row](gui::Bounds b, gui::Window&) { geometry->record_row(kind, row, b); }, [](gui::Bounds, gui::Window&) { })
                    .absolute()
                    .top(0)
                    .left(0)
                    .size_full());

    if (!part) {
        frame.child(std::move(content));
        return frame;
    }
    bool source = row == drag.source;
    if (reduce) {
        frame.child(gui::div().opacity(source ? 0.5f : 1.0f).child(std::move(content)));
        // Moving down, the item lands after the target row, so the marker sits at its bottom;
        // moving up, at its top.
        if (row == drag.target && !source)
            frame.child(drop_marker(std::nullopt, drag.target > drag.source));
        return frame;
    }
    // The source row turns invisible but keeps its space in the layout.
    frame.child(gui::div().opacity(source ? 0.0f : 1.0f).child(std::move(content)));
    if (source) {
        float height = 0;
        if (auto const& rows = drag.rows[static_cast<size_t>(kind)]; row < rows.size() && rows[row])
            height = rows[row]->size.height;
        // Centres the 2 px marker in the gap: a 28 px row puts it at 13.
        frame.child(drop_marker(0.5f * height - 1, false));
    }
    return frame;
}

}
