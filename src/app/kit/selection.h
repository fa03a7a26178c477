#pragma once
// Mouse selection across the reader's rows: the rows on screen register their
// laid-out text each frame, and pointer positions become (row, byte) positions
// through that registry. Rows are source lines or the preview's inline texts.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/element.h"
#include "gui/geometry.h"
#include "gui/style.h"
#include "gui/text.h"
#include "gui/text_element.h"

namespace selection {

struct Position {
    size_t row { 0 };
    size_t byte { 0 };

    auto operator<=>(Position const&) const = default;
};

// One painted text: where it is and how x positions map to bytes.
struct LaidOutText {
    struct Line {
        std::shared_ptr<gui::LineLayout const> layout;
        size_t offset { 0 }; // byte of the text where the laid-out paragraph starts
        size_t start { 0 };  // visual line range within the paragraph
        size_t end { 0 };
        float x_shift { 0 };
        float x { 0 }; // left of the visual line inside the bounds
    };
    std::string text;
    gui::Bounds bounds;
    float line_height { 0 };
    std::vector<Line> lines;

    size_t len() const { return text.size(); }
    // The nearest byte for a point (inside the bounds, or clamped into them).
    size_t closest_index(gui::Point point) const;
};

// The rows painted in the current frame, in paint order.
struct Registry {
    std::vector<std::pair<size_t, std::shared_ptr<LaidOutText const>>> rows;
    std::uint64_t frame { 0 };

    void clear() { rows.clear(); }
};

struct SelectionState {
    std::optional<Position> pending_click;
    std::shared_ptr<Registry> registry { std::make_shared<Registry>() };
    Position anchor;
    Position head;
    bool dragging { false };

    bool empty() const { return anchor == head; }
    // Start before end.
    std::pair<Position, Position> ordered() const { return anchor <= head ? std::pair { anchor, head } : std::pair { head, anchor }; }
    // Drops the selection; the registry stays.
    void reset();
};

std::optional<Position> hit_test(Registry const& registry, gui::Point point);
// The word around a byte: letters and digits of any script and "_"; any other
// character stands alone.
std::pair<size_t, size_t> word_range(std::string_view text, size_t byte);
// The part of the selection inside one row of `len` bytes; none when empty.
std::optional<std::pair<size_t, size_t>> selected_range(SelectionState const& state, size_t row, size_t len);

// A left press on the body: true when it hit a row (the caller redraws).
bool on_press(SelectionState& state, gui::Point point, int click_count, bool shift);
// A move while dragging: true when the head moved.
bool on_drag(SelectionState& state, gui::Point point);
// The release: the click position when the press became a click without a
// selection; `was_dragging` tells whether there was anything to end.
struct Release {
    bool was_dragging { false };
    std::optional<Position> click;
};
Release on_release(SelectionState& state);

// The element that draws one selectable row and registers it when painted.
class SelectableText : public gui::Element {
public:
    SelectableText(size_t row, std::string text, std::vector<gui::TextHighlight> highlights, std::shared_ptr<Registry> registry);
    SelectableText(SelectableText&&) noexcept = default;

    SelectableText&& text_style(gui::TextStyleRefinement const& style) &&;

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds bounds, gui::Window& window, gui::App& app) override;
    gui::Style* style_mut() override { return m_text.style_mut(); }

private:
    size_t m_row;
    std::string m_source;
    std::vector<gui::TextHighlight> m_highlights;
    gui::Text m_text;
    std::shared_ptr<Registry> m_registry;
};

}
