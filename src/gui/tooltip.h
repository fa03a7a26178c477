#pragma once
// Hover tooltips: an element names a builder with .tooltip(fn); once the
// pointer has rested on it for TOOLTIP_DELAY the builder makes a view, drawn
// above everything near the pointer and inside the window. One tooltip per
// window; a press or a scroll hides it until the pointer moves again, and
// leaving the element drops it. Tooltips take no input.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/executor.h"
#include "gui/geometry.h"

namespace gui {

struct Hitbox;

// A view shown as a tooltip: the entity and how to render it.
struct TooltipView {
    AnyEntity entity;
    AnyElement (*render)(AnyEntity const&, Window&, App&) { nullptr };
};

template<typename V>
TooltipView tooltip_view(Entity<V> const& view)
{
    return { view, &render_view_thunk<V> };
}

using TooltipBuilder = std::function<TooltipView(Window&, App&)>;

inline constexpr auto TOOLTIP_DELAY = std::chrono::milliseconds(500);
// Below the pointer by about a cursor's height, and this far from the window's edges.
inline constexpr float TOOLTIP_POINTER_GAP = 20;
inline constexpr float TOOLTIP_EDGE_MARGIN = 8;

// Where a tooltip of `size` goes for a pointer at `pointer`: below it, or above
// when there is no room below; shifted sideways to stay inside `window`.
Point tooltip_origin(Point pointer, Size size, Bounds window);

class TooltipLayer {
public:
    explicit TooltipLayer(Window& window);
    TooltipLayer(TooltipLayer const&) = delete;
    TooltipLayer& operator=(TooltipLayer const&) = delete;

    // Paint: an element with a tooltip and its hitbox in the frame being built.
    void add(Hitbox const& hitbox, std::string key, TooltipBuilder const& builder);
    // The frame being built is now the one on screen.
    void end_frame();

    // After the hover changed or a frame was drawn; `moved` when the pointer itself moved.
    void update(bool moved);
    // A press or a scroll wheel: hidden until the pointer moves again.
    void suppress();
    void clear();

    // Draw: the shown tooltip, laid out and placed; paint it after the rest.
    std::optional<AnyElement> prepaint(App& app);

    bool is_shown() const { return m_phase == Phase::Shown && m_view.entity; }
    AnyEntity const& view() const { return m_view.entity; }
    std::string const& owner() const { return m_owner; }

private:
    struct Entry {
        std::uint64_t hitbox { 0 };
        std::string key;
        TooltipBuilder builder;
    };
    enum class Phase : std::uint8_t { Idle, Waiting, Shown, Suppressed };

    void start_waiting();
    void show();

    Window& m_window;
    std::vector<Entry> m_frame;
    std::vector<Entry> m_next;
    std::string m_owner;
    TooltipBuilder m_builder;
    Phase m_phase { Phase::Idle };
    TooltipView m_view;
    Point m_anchor;
    Task<void> m_timer;
};

}
