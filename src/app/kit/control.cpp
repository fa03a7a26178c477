#include "app/kit/control.h"

#include <algorithm>

#include "app/kit/theme.h"
#include "gui/window.h"

namespace motion {

struct ControlSlot {
    std::optional<ControlState> state;
};

ControlProgress with_control_state(gui::Window& window, gui::ElementId const& id, float flag)
{
    auto slot = window.element_state_ptr<ControlSlot>(window.global_id(id));
    if (!slot->state)
        slot->state.emplace(flag);
    auto [hover, value] = slot->state->step(window, window.app().reduce_motion(), flag);
    ControlProgress out;
    out.hover = std::clamp(hover, 0.0f, 1.0f);
    out.value = std::clamp(value, 0.0f, 1.0f);
    out.slot = slot;
    out.view = rendering_view(window);
    return out;
}

gui::EntityId rendering_view(gui::Window& window) { return window.view_stack().empty() ? gui::EntityId { 0 } : window.view_stack().back().id(); }

void render_again(gui::EntityId view, gui::Window& window, gui::App& app)
{
    if (view)
        app.notify(view);
    else
        window.refresh();
}

gui::Div& control_hover(gui::Div& element, ControlProgress const& progress)
{
    return element.on_hover([slot = progress.slot, view = progress.view](bool const& hovered, gui::Window& window, gui::App& app) {
        if (slot->state && slot->state->set_hovered(hovered))
            render_again(view, window, app);
    });
}

gui::Animation standard_animation(bool slow)
{
    float seconds = duration_seconds(slow ? MotionSpeed::Medium : MotionSpeed::Fast);
    return { std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(double(seconds))), &theme::ease, false };
}

gui::AnimationElement<gui::Div> element_with_animation(gui::Div element, gui::ElementId id)
{
    return gui::with_animation(std::move(element), std::move(id), standard_animation(true), [](gui::Style& s, float t) {
        s.opacity = t;
        float delta = 8 * (1 - t);
        if (delta != 0) {
            s.margin.top = gui::px(delta);
            s.margin.bottom = gui::px(-delta);
        }
    });
}

}
