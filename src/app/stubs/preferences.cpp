/*
 * Builds the preferences state and draws a small panel with a close button. create takes a
 * snapshot of the agent tools and the config; later calls change the page or card width and
 * notify. The owner learns of a new width or a close through emitted events.
 */
#include "app/stubs/preferences.h"

#include "app/theme.h"
#include "gui/div.h"
#include "gui/text_element.h"

namespace preferences {

gui::Entity<Preferences> Preferences::create(float card_width, gui::App& app)
{
    return app.new_entity<Preferences>([&](gui::Context<Preferences>& cx) {
        Preferences p;
        p.m_focus = cx.focus_handle();
        // The order fixes each tool's index in m_tools, and the length must match that array's 5
        // slots.
        static constexpr char const* order[] = { "claude", "codex", "gemini", "opencode", "cursor" };
        for (size_t i = 0; i < 5; ++i) {
            auto const* adapter = hive::cli::adapter_by_id(order[i]);
            // An id without an adapter keeps its slot with a null adapter and both flags false.
            bool detected = adapter && adapter->detected();
            p.m_tools[i] = { adapter, detected, adapter && adapter->hooks_wired() };
        }
        p.m_config = hive::config::load_config();
        p.m_card_width = card_width;
        p.m_ramp.open_at(cx.now());
        return p;
    });
}

void Preferences::select_page(std::uint8_t page, gui::Context<Preferences>& cx)
{
    m_page = page;
    cx.notify();
}

void Preferences::choose_card_width(float width, gui::Context<Preferences>& cx)
{
    // Stored before the event goes out, so card_width() already agrees with the value in the
    // event.
    m_card_width = width;
    cx.emit(PreferencesEvent { PreferencesEvent::Kind::CardWidth, width });
    cx.notify();
}

// Only announces the close, along with the current width; nothing is hidden or reset here.
void Preferences::close(gui::Context<Preferences>& cx) { cx.emit(PreferencesEvent { PreferencesEvent::Kind::Closed, m_card_width }); }

gui::AnyElement Preferences::render(gui::Window&, gui::Context<Preferences>& cx)
{
    return gui::div()
        .id("preferences")
        .track_focus(m_focus)
        .p(16)
        .rounded(14)
        .bg(theme::color(71))
        .child(gui::div()
                .id("pref-close")
                .px(8)
                .py(4)
                .cursor_pointer()
                .child(gui::text("×"))
                .on_click(cx.listener([](Preferences& self, gui::ClickEvent const&, gui::Window&, gui::Context<Preferences>& cx) { self.close(cx); })));
}

}
