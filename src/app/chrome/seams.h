#pragma once
// Small bridges from the chrome to neighbours that may not draw yet.

#include <algorithm>
#include <cstddef>

#include "app/workspace/workspace.h"
#include "gui/app.h"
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
