#pragma once
// The one-line text field as a view: the editing core with the window's
// key-down, text-input and focus-out paths wired to it. It reports how the
// edit ended once, as a FieldEvent; the owner drops it afterwards.

#include <memory>
#include <string>

#include "app/kit/field.h"
#include "gui/app.h"
#include "gui/element.h"
#include "gui/window.h"

namespace workspace::field {

class Field {
public:
    // Takes the focus at once.
    static gui::Entity<Field> create(std::string initial_text, gui::Window& window, gui::App& app);

    gui::AnyElement render(gui::Window& window, gui::Context<Field>& cx);

    FieldCore const& core() const { return m_core; }
    FieldCore& core_mut() { return m_core; }
    std::string const& text() const { return m_core.text(); }
    gui::FocusHandle const& focus_handle() const { return m_focus; }
    gui::Bounds bounds() const { return *m_bounds; }
    void set_masked(bool masked) { m_core.set_masked(masked); }

    void on_key(gui::KeyDownEvent const& event, gui::Window& window, gui::Context<Field>& cx);
    // The edit ended: emits the pending outcome once.
    void flush(gui::Context<Field>& cx);

private:
    friend class FieldInput;
    explicit Field(std::string initial_text);

    FieldCore m_core;
    std::shared_ptr<std::optional<FieldEvent>> m_outcome { std::make_shared<std::optional<FieldEvent>>() };
    gui::FocusHandle m_focus;
    std::shared_ptr<gui::Bounds> m_bounds { std::make_shared<gui::Bounds>() };
    gui::Subscription m_focus_out;
};

}
