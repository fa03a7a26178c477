#pragma once
// The text colours and the one-line text block the ranks views share.

#include <string>

#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "gui/div.h"
#include "gui/text_element.h"

namespace ranks::look {

inline gui::Hsla primary(float alpha = 1) { return theme::pair(0xF8F5F1, 0x1A150F, alpha); }
inline gui::Hsla secondary() { return theme::pair(0xA9A49C, 0x766F65); }
inline gui::Hsla muted() { return theme::pair(0x7C776F, 0x8E867B); }
// The hairline of borders: the primary colour, faint.
inline gui::Hsla hairline() { return primary(theme::is_dark() ? 0.07f : 0.08f); }
inline float ui() { return theme::ui_font_size(); }

inline gui::Div text(std::string s, float size, gui::Hsla colour)
{
    return gui::div().text_size(size).text_color(colour).child(gui::text(std::move(s)));
}

}
