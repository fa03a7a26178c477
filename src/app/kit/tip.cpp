/*
 * Draws a tooltip's text in a small rounded bubble whose colours run against the appearance, light
 * on dark and dark on light.
 */
#include "app/kit/tip.h"

#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "gui/text_element.h"

namespace tip {

gui::Div Tip::bubble(std::string text)
{
    auto font = theme::ui_font();
    return gui::div()
        .pt(4)
        .pb(4)
        .px(8)
        .rounded(7.0796f)
        .bg(theme::pair(0xF8F5F1, 0x1A150F))
        .text_color(theme::pair(0x0F0E0C, 0xFFFDFB))
        .font_family(font.family)
        .text_size(theme::ui_font_size() * 0.75f)
        .child(gui::text(std::move(text)));
}

gui::AnyElement Tip::render(gui::Window&, gui::Context<Tip>&) { return bubble(m_text); }

gui::TooltipBuilder tooltip(std::string text)
{
    // The builder keeps its own text and copies it into each Tip, so it can be called repeatedly.
    return [text = std::move(text)](gui::Window&, gui::App& app) { return gui::tooltip_view(app.new_entity<Tip>([&] { return Tip(text); })); };
}

}
