#pragma once
// The sidebar's drag reordering of projects and of one project's terminals:
// press, drag past 8 px, land inside the list (grown by 28 px) or spring back.
// Rows measure themselves into `geometry` each frame; `rows` is the previous frame.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/kit/motion.h"
#include "gui/geometry.h"

namespace workspace::reorder {

enum class DragList : std::uint8_t { Projects = 0, Terminals = 1 };
enum class DragPhase : std::uint8_t { Cancelled = 0, Accepted = 1, Pressed = 2, Dragging = 3 };

struct Geometry {
    std::array<std::vector<std::optional<gui::Bounds>>, 2> rows;
    std::optional<gui::Bounds> list_bounds;

    void record_row(DragList list, size_t index, gui::Bounds bounds);
};

// The effect of a key or pointer event on the caller.
enum class Handled : std::uint8_t { No, Rerender, Stop };

struct DragState {
    std::optional<DragList> list;
    size_t project { 0 };
    motion::Spring ghost;
    size_t source { 0 };
    gui::Point press;
    gui::Point pointer;
    size_t target { 0 };
    float grab { 0 };
    DragPhase phase { DragPhase::Cancelled };
    std::array<std::vector<std::optional<gui::Bounds>>, 2> rows;
    std::optional<gui::Bounds> list_bounds;
    std::shared_ptr<Geometry> geometry { std::make_shared<Geometry>() };
    std::unordered_map<size_t, motion::Spring> row_springs;
    bool suppress_click { false };

    // Moves this frame's measurements into `rows` at the start of a sidebar render.
    void begin_frame();

    bool press_row(DragList kind, size_t project_index, size_t row, gui::Point at);
    bool pointer_moved(gui::Point at);
    bool released();
    Handled cancel();

    // Whether a row of this list takes part in a running drag.
    bool takes_part(DragList kind, size_t project_index) const;
    // The offset a row slides to while the drag runs (before springs).
    float desired_offset(size_t row) const;
    // The sidebar's landing slot and ghost position for the current pointer.
    void track_pointer();
    // After the release, once every spring rests: the drag ends and yields
    // (from, to); the item moves when they differ. Nothing while springs move.
    std::optional<std::pair<size_t, size_t>> finish_when_settled(base::Instant now);

private:
    std::optional<gui::Bounds> row_bounds(size_t row) const;
};

motion::Spring make_spring();

}
