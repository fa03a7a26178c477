/*
 * Runs one row drag as a small state machine over measured row bounds. A press arms it, movement
 * turns it into a drag, and release or cancel picks a landing phase in which the springs run out.
 * Measurements come from the shared Geometry and are swapped in once per frame, so the hit tests
 * here work on the last finished frame. The list field marks a gesture as live: it stays set
 * through the landing, until finish_when_settled clears it and reports the move.
 */
#include "app/workspace/reorder.h"

#include <algorithm>
#include <cmath>

namespace workspace::reorder {

motion::Spring make_spring()
{
    auto s = motion::Spring::create(0, 2573.84f, 101.466f);
    s.rest_threshold = 0.001f;
    return s;
}

void Geometry::record_row(DragList list, size_t index, gui::Bounds bounds)
{
    // Rows may report in any order, so the vector grows to fit and the skipped slots stay empty
    // until measured.
    auto& v = rows[static_cast<size_t>(list)];
    if (v.size() <= index)
        v.resize(index + 1);
    v[index] = bounds;
}

void DragState::begin_frame()
{
    // The contents are replaced in place because the row canvases hold the same shared pointer.
    // Starting from empty drops the bounds of rows that no longer exist.
    rows = std::move(geometry->rows);
    list_bounds = geometry->list_bounds;
    *geometry = Geometry {};
}

bool DragState::press_row(DragList kind, size_t project_index, size_t row, gui::Point at)
{
    // A running or still landing drag refuses a new press; a mere press is replaced.
    if (list && phase != DragPhase::Pressed)
        return false;
    suppress_click = false;
    list = kind;
    project = project_index;
    ghost = make_spring();
    source = target = row;
    press = pointer = at;
    grab = 0;
    phase = DragPhase::Pressed;
    return true;
}

std::optional<gui::Bounds> DragState::row_bounds(size_t row) const
{
    if (!list)
        return std::nullopt;
    auto const& v = rows[static_cast<size_t>(*list)];
    return row < v.size() ? v[row] : std::nullopt;
}

bool DragState::pointer_moved(gui::Point at)
{
    if (!list)
        return false;
    pointer = at;
    switch (phase) {
    case DragPhase::Pressed: {
        auto src = row_bounds(source);
        float dx = at.x - press.x, dy = at.y - press.y;
        // Exactly 8 px is still a click; 6 right and 6 down is about 8.5 and starts the drag. An
        // unmeasured row cannot start one.
        if (!src || std::sqrt(dx * dx + dy * dy) <= 8)
            return false;
        // Keeps the ghost under the pointer at the point where it was gripped: a press at y 50 on
        // a row with top 40 gives 10.
        grab = press.y - src->top();
        ghost = make_spring();
        ghost.position = ghost.target = src->top();
        phase = DragPhase::Dragging;
        return true;
    }
    case DragPhase::Dragging:
        return true;
    default:
        return false;
    }
}

bool DragState::released()
{
    if (!list)
        return false;
    if (phase == DragPhase::Pressed) {
        list.reset();
    } else if (phase == DragPhase::Dragging) {
        bool inside = false;
        // Without measured list bounds the drop counts as outside and springs back.
        if (list_bounds) {
            auto const& b = *list_bounds;
            inside = pointer.x >= b.left() - 28 && pointer.x < b.right() + 28 && pointer.y >= b.top() - 28 && pointer.y < b.bottom() + 28;
        }
        if (inside) {
            phase = DragPhase::Accepted;
        } else {
            phase = DragPhase::Cancelled;
            target = source;
        }
        suppress_click = true;
    }
    return true;
}

Handled DragState::cancel()
{
    if (!list)
        return Handled::No;
    if (phase == DragPhase::Pressed) {
        list.reset();
        return Handled::No; // the key travels on
    }
    if (phase == DragPhase::Dragging) {
        phase = DragPhase::Cancelled;
        target = source;
        suppress_click = true;
        return Handled::Stop;
    }
    return Handled::No;
}

bool DragState::takes_part(DragList kind, size_t project_index) const
{
    // Stays true while the drag lands, so rows keep their springs until the end. Project rows
    // ignore the project index.
    return list == kind && (kind == DragList::Projects || project == project_index) && phase != DragPhase::Pressed;
}

float DragState::desired_offset(size_t row) const
{
    auto src = row_bounds(source), tgt = row_bounds(target);
    if (!src || !tgt)
        return 0;
    float h = src->size.height;
    if (row == source) {
        // Bottoms are aligned going down and tops going up, so rows of unequal height land flush.
        // With 28 px rows at 0, 30 and 60, dragging row 0 to 2 moves it by 60 and the other two by
        // -30.
        if (source < target)
            return tgt->bottom() - src->bottom();
        return tgt->top() - src->top();
    }
    if (source < row && row <= target)
        return -(h + 2);
    if (target <= row && row < source)
        return h + 2;
    return 0;
}

void DragState::track_pointer()
{
    if (!list || phase != DragPhase::Dragging)
        return;
    auto const& v = rows[static_cast<size_t>(*list)];
    // The target is the number of other rows whose middle lies above the probe, which is the index
    // after the source is taken out. With those same rows, source 0, grab 10 and pointer y 50, the
    // probe is 54: only the middle at 44 counts, so the target is 1.
    float probe = pointer.y - grab + 14;
    size_t slot = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i != source && v[i] && v[i]->top() + v[i]->size.height / 2 < probe)
            ++slot;
    }
    target = slot;
    float y = pointer.y - grab;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // requires.
    if (list_bounds)
        y = std::clamp(y, list_bounds->top() - 14, std::max(list_bounds->top() - 14, list_bounds->bottom() - 14));
    ghost.target = y;
}

std::optional<std::pair<size_t, size_t>> DragState::finish_when_settled(base::Instant now)
{
    if (!list || (phase != DragPhase::Accepted && phase != DragPhase::Cancelled))
        return std::nullopt;
    bool more = false;
    if (auto slot = row_bounds(target))
        ghost.advance(now, false, slot->top(), more);
    bool moving = more;
    for (auto& [row, spring] : row_springs) {
        bool m = false;
        // After a cancel every row heads back to 0. All springs advance on each call, even when
        // one is already known to be moving.
        spring.advance(now, false, phase == DragPhase::Accepted ? desired_offset(row) : 0.0f, m);
        moving = moving || m;
    }
    if (moving)
        return std::nullopt;
    bool accepted = phase == DragPhase::Accepted;
    auto from = source, to = target;
    list.reset();
    row_springs.clear();
    if (accepted && from != to)
        return std::pair { from, to };
    // An equal pair means the drag ended without a move, unlike the empty result, which means it
    // is still running.
    return std::pair { from, from };
}

}
