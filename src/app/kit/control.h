#pragma once
// The hover and selection animation of interactive controls, kept per element id.

#include <chrono>
#include <memory>

#include "app/kit/motion.h"
#include "gui/animation.h"
#include "gui/div.h"

namespace motion {

struct ControlProgress {
    float hover { 0 }; // 0..1
    float value { 0 }; // 0..1
    std::shared_ptr<struct ControlSlot> slot;
    gui::EntityId view { 0 };
};

// Fetches or creates the element's control state (a new one starts at `flag`),
// steps it for this frame and returns both progresses clamped to 0..1.
ControlProgress with_control_state(gui::Window& window, gui::ElementId const& id, float flag);
// Registers the hover listener: a change of hover is stored and re-renders the control's view.
gui::Div& control_hover(gui::Div& element, ControlProgress const& progress);

// The view whose render is running (0 outside one): a listener built there re-renders it
// with `render_again`, since a cached view is only drawn again on a refresh.
gui::EntityId rendering_view(gui::Window& window);
void render_again(gui::EntityId view, gui::Window& window, gui::App& app);

// An entity holding one spring (a grow animation): steps it towards `target`.
template<typename Window>
float step_spring_entity(Spring& spring, Window& window, bool reduce_motion, float target)
{
    return spring.step(window, reduce_motion, target);
}

// A one-shot framework animation: 0.182 s when `slow`, else 0.14 s, eased by theme::ease.
gui::Animation standard_animation(bool slow);

// The standard entrance: the element fades in and rises 8 px into place over
// 0.182 s, once per element id.
gui::AnimationElement<gui::Div> element_with_animation(gui::Div element, gui::ElementId id);

}
