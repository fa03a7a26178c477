#pragma once
// Small bridges from the chrome to neighbours that may not draw yet, and the
// control shape and hairline its views share.

#include <algorithm>
#include <cstddef>

#include "app/kit/theme.h"
#include "app/workspace/workspace.h"
#include "gui/app.h"
#include "gui/div.h"
#include "gui/element.h"

namespace chrome::seams {

// Moves a project in the list; a slot measured in an older frame may lie past
// the end after a project closed, so `to` is kept within the list.
inline void move_project(workspace::Workspace& w, size_t from, size_t to, gui::Context<workspace::Workspace>& cx)
{
    size_t count = w.projects().size();
    if (count == 0 || from >= count)
        return;
    to = std::min(to, count - 1);
    if (from != to)
        w.move_project(from, to, cx);
}

// The 24 px square with its content centred that small round controls are built on.
inline gui::Div square_control(gui::ElementId id)
{
    return gui::div().id(std::move(id)).flex().flex_none().items_center().justify_center().w(24).h(24).cursor_pointer();
}

// The faint line the dashboard card and the sidebar's dividers are drawn with.
inline gui::Hsla hairline() { return theme::pair(0xF8F5F1, 0x1A150F, theme::is_dark() ? 0.07f : 0.08f); }

// A view entity drawn as itself when it can render, else the fallback.
template<typename V, typename F>
gui::AnyElement view_or(gui::Entity<V> const& entity, F&& fallback)
{
    if constexpr (gui::View<V>)
        return gui::AnyElement(entity);
    else
        return fallback();
}

}
