#include "app/kit/field_view.h"

#include "app/shell/settings.h"
#include "app/kit/theme.h"
#include "gui/canvas.h"
#include "gui/div.h"
#include "gui/text_element.h"

namespace workspace::field {

// The window's text-input side of a focused field.
class FieldInput final : public gui::InputHandler {
public:
    explicit FieldInput(gui::WeakEntity<Field> field)
        : m_field(std::move(field))
    {
    }

    std::optional<gui::Utf16Range> selected_text_range(bool, gui::Window&, gui::App& app) override
    {
        std::optional<gui::Utf16Range> out;
        with(app, [&](Field& f, gui::Context<Field>&) {
            auto r = f.m_core.selected_text_range();
            out = gui::Utf16Range { r.start, r.end };
        });
        return out;
    }
    std::optional<gui::Utf16Range> marked_text_range(gui::Window&, gui::App& app) override
    {
        std::optional<gui::Utf16Range> out;
        with(app, [&](Field& f, gui::Context<Field>&) {
            if (auto r = f.m_core.marked_text_range())
                out = gui::Utf16Range { r->start, r->end };
        });
        return out;
    }
    std::optional<std::string> text_for_range(gui::Utf16Range range, gui::Window&, gui::App& app) override
    {
        std::optional<std::string> out;
        with(app, [&](Field& f, gui::Context<Field>&) { out = f.m_core.text_for_range({ range.start, range.end }).first; });
        return out;
    }
    void replace_text_in_range(std::optional<gui::Utf16Range>, std::string_view text, gui::Window&, gui::App& app) override
    {
        with(app, [&](Field& f, gui::Context<Field>& cx) {
            f.m_core.replace_text_in_range(text);
            cx.notify();
        });
    }
    void replace_and_mark_text_in_range(std::optional<gui::Utf16Range>, std::string_view text, std::optional<gui::Utf16Range>,
        gui::Window&, gui::App& app) override
    {
        with(app, [&](Field& f, gui::Context<Field>& cx) {
            f.m_core.replace_and_mark_text_in_range(text);
            cx.notify();
        });
    }
    void unmark_text(gui::Window&, gui::App& app) override
    {
        with(app, [&](Field& f, gui::Context<Field>& cx) {
            f.m_core.unmark_text();
            cx.notify();
        });
    }
    std::optional<gui::Bounds> bounds_for_range(gui::Utf16Range, gui::Window&, gui::App& app) override
    {
        std::optional<gui::Bounds> out;
        with(app, [&](Field& f, gui::Context<Field>&) { out = *f.m_bounds; });
        return out;
    }
    std::optional<size_t> character_index_for_point(gui::Point, gui::Window&, gui::App&) override { return std::nullopt; }
    bool accepts_text_input(gui::Window&, gui::App&) override { return true; }

private:
    template<typename F>
    void with(gui::App& app, F&& fn)
    {
        m_field.update(app, std::forward<F>(fn));
    }
    gui::WeakEntity<Field> m_field;
};

Field::Field(std::string initial_text)
    : m_core(std::move(initial_text))
{
}

gui::Entity<Field> Field::create(std::string initial_text, gui::Window& window, gui::App& app)
{
    return app.new_entity<Field>([&](gui::Context<Field>& cx) {
        Field f(std::move(initial_text));
        f.m_focus = cx.focus_handle();
        f.m_core.on_finish = [outcome = f.m_outcome](FieldEvent const& e) { *outcome = e; };
        window.focus(f.m_focus);
        f.m_focus_out = cx.on_focus_out(f.m_focus, window, [](Field& self, gui::Window&, gui::Context<Field>& cx) {
            // Leaving the field by a click elsewhere or a focus move commits.
            self.m_core.focus_changed(true, false);
            self.flush(cx);
        });
        return f;
    });
}

void Field::flush(gui::Context<Field>& cx)
{
    if (!m_outcome->has_value())
        return;
    auto event = std::move(**m_outcome);
    m_outcome->reset();
    cx.emit(std::move(event));
}

void Field::on_key(gui::KeyDownEvent const& event, gui::Window&, gui::Context<Field>& cx)
{
    auto const& mods = event.keystroke.modifiers;
    bool secondary = mods.control || mods.platform;
    bool handled = m_core.on_key(event.keystroke.key, secondary, [&] { return cx.read_clipboard(); });
    if (!handled)
        return;
    cx.stop_propagation();
    cx.notify();
    flush(cx);
}

gui::AnyElement Field::render(gui::Window& window, gui::Context<Field>& cx)
{
    auto fg = theme::is_dark() ? gui::rgb(0xF8F5F1) : gui::rgb(0x1A150F);
    float font_size = settings::global().ui_font.size;

    auto root = gui::div()
                    .id("field")
                    .key_context("Field")
                    .track_focus(m_focus)
                    .on_key_down(cx.listener(&Field::on_key))
                    .relative()
                    .flex()
                    .flex_row()
                    // Its own text sets the basis: in a parent that is no flex row a zero basis
                    // would leave it no height (or no width) to draw in.
                    .flex_grow(1)
                    .flex_shrink(1)
                    .min_w(0)
                    .items_center()
                    .whitespace_nowrap()
                    .overflow_hidden();

    auto bounds = m_bounds;
    auto focus = m_focus;
    auto weak = cx.weak_entity();
    root.child(gui::canvas([bounds](gui::Bounds b, gui::Window&) { *bounds = b; },
        [focus, weak](gui::Bounds, gui::Window& window) {
            if (focus.is_focused(window))
                window.handle_input(focus, std::make_shared<FieldInput>(weak));
        })
                   .absolute()
                   .top(0)
                   .left(0)
                   .size_full());

    if (m_core.is_select_all()) {
        auto selection = theme::is_dark() ? gui::rgb(0x45310B) : gui::rgb(0xFFE8C2);
        root.child(gui::div().bg(selection).child(gui::text(m_core.displayed_text())));
        return root;
    }
    auto before = m_core.displayed_before();
    if (!before.empty())
        root.child(gui::text(before));
    if (auto const& marked = m_core.marked())
        root.child(gui::div().underline(gui::Underline { fg, 1, false }).child(gui::text(*marked)));
    root.child(gui::div().id("field-caret").w(1).h(0.875f * font_size).flex_none().bg(fg));
    auto after = m_core.displayed_after();
    if (!after.empty())
        root.child(gui::text(after));
    (void)window;
    return root;
}

}
