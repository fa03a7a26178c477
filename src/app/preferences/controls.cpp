/*
 * Builds the element trees that preferences pages are put together from, reading sizes and colours
 * from the global settings and the theme on every call, so nothing is cached here. A page makes a
 * control, hands it to one of the row functions, and passes the finished rows to section_card.
 * Elements and handlers are moved inward along that path, so each ends up under one parent. The
 * row layouts share label_column for their text, and the two side-by-side ones also share row.
 */
#include "app/preferences/controls.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/kit/fonts.h"
#include "app/shell/settings.h"
#include "app/kit/theme.h"
#include "app/kit/control.h"
#include "app/kit/widgets.h"
#include "base/utf8.h"
#include "gui/text_element.h"

namespace preferences {

namespace {

gui::Hsla strong() { return theme::color(4); }
gui::Hsla muted() { return theme::color(13); }
gui::Hsla faint() { return theme::color(14); }

float font_size() { return settings::global().ui_font.size; }
int plain_weight() { return int(settings::global().ui_font.weight); }

// A quiet title differs in two ways: it takes the muted colour and it keeps the plain weight. The
// result stays a gui::Div so that row can still add flex sizing to it.
gui::Div label_column(std::string_view label, std::string_view description, bool quiet)
{
    auto title = gui::div().text_size(body_size());
    if (quiet)
        title.text_color(muted());
    else
        title.text_color(strong()).font_weight(strong_weight());
    title.child(std::string(label));
    auto column = gui::div().flex().flex_col().gap(2).child(std::move(title));
    // An empty description adds no child at all, so no gap or blank line appears under the title.
    if (!description.empty())
        column.child(gui::div().text_size(note_size()).text_color(faint()).child(std::string(description)));
    return column;
}

gui::AnyElement row(std::string_view label, std::string_view description, gui::AnyElement control, bool quiet)
{
    auto left = label_column(label, description, quiet);
    // Growing from a zero basis gives the text whatever width the control leaves. Without min_w(0)
    // a flex item will not go below its content's minimum width, and a long text could push the
    // control out of the row.
    left.flex_grow(1).flex_shrink(1).flex_basis(0).min_w(0);
    return gui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(16)
        .px(12)
        .py(10)
        .min_h(48)
        .child(std::move(left))
        .child(gui::div().flex().flex_row().flex_none().min_w(240).justify_end().items_center().child(std::move(control)));
}

}

gui::Hsla hairline() { return theme::pair(0xF8F5F1, 0x1A150F, theme::is_dark() ? 0.07f : 0.08f); }

// A plain weight of 400 gives 500, and 850 gives 900 instead of 950.
int strong_weight() { return std::min(plain_weight() + 100, 900); }
// With a UI font size of 16, body text is 14 and note text is 12, so both follow the font-size
// stepper.
float body_size() { return font_size() * 0.875f; }
float note_size() { return font_size() * 0.75f; }

gui::AnyElement section_card(std::string_view title, std::vector<gui::AnyElement> rows)
{
    auto card = gui::div();
    // Clipping the overflow keeps the square corners of the rows inside the card's rounded border.
    card.flex().flex_col().overflow_hidden().bg(theme::color(1)).border(1).border_color(hairline()).rounded(28 / 1.13f);
    // The first row goes in bare because its divider would lie directly against the card's own top
    // border.
    bool first = true;
    for (auto& r : rows) {
        if (first)
            card.child(std::move(r));
        else
            card.child(gui::div().border_t(1).border_color(hairline()).child(std::move(r)));
        first = false;
    }
    return gui::div()
        .flex()
        .flex_col()
        .gap(6)
        .child(gui::div().px(4).text_size(note_size()).font_weight(strong_weight()).text_color(faint()).child(base::to_upper(title)))
        .child(std::move(card));
}

gui::AnyElement setting_row(std::string_view label, std::string_view description, gui::AnyElement control)
{
    return row(label, description, std::move(control), false);
}

gui::AnyElement quiet_setting_row(std::string_view label, std::string_view description, gui::AnyElement control)
{
    return row(label, description, std::move(control), true);
}

// This does not go through row, so the control is free of the 240 minimum box and starts at the
// left edge under the text.
gui::AnyElement wide_setting_row(std::string_view label, std::string_view description, gui::AnyElement control)
{
    return gui::div()
        .flex()
        .flex_col()
        .gap(8)
        .px(12)
        .py(10)
        .child(label_column(label, description, false))
        .child(gui::div().flex().flex_row().w_full().child(std::move(control)));
}

gui::AnyElement note_text(std::string_view text)
{
    return gui::div().px(4).text_size(note_size()).text_color(faint()).child(std::string(text));
}

gui::AnyElement pill(std::string_view text) { return gui::div().text_size(body_size()).text_color(muted()).child(std::string(text)); }

gui::AnyElement segmented_choice(std::string_view id, std::vector<ChoiceOption> options, gui::Window& window)
{
    auto track = theme::card_surface();
    for (size_t i = 0; i < options.size(); ++i) {
        auto& option = options[i];
        // The same id names both the control state and the element, so two choices in one window
        // need different id strings.
        gui::ElementId option_id(id, i);
        // The target is 1 for a selected option and 0 otherwise. The value that comes back scales
        // the fill, the text colour and the shadow together, so the three stay in step.
        auto cs = motion::with_control_state(window, option_id, option.selected ? 1.0f : 0.0f);
        float e = cs.value;
        auto el = gui::div();
        el.id(option_id)
            .flex()
            .flex_row()
            .items_center()
            .gap(6)
            .h(24)
            .px(10)
            .rounded(12 / 1.13f)
            .cursor_pointer()
            .text_size(body_size())
            .bg(theme::color_alpha(32, e))
            .text_color(theme::mix(muted(), theme::color_alpha(4, e)));
        if (option.selected)
            el.font_weight(strong_weight());
        // At 0 the shadow would be fully transparent, so none is added; at 0.5 each shadow has
        // half its alpha.
        if (e > 0) {
            auto shadows = theme::shadow(1);
            for (auto& s : shadows)
                s.color.a *= e;
            el.shadow(std::move(shadows));
        }
        motion::control_hover(el, cs);
        el.child(std::move(option.label));
        // An option with an empty handler is still drawn but does not react to clicks.
        if (option.handler)
            el.on_click(std::move(option.handler));
        track.child(std::move(el));
    }
    return track;
}

gui::AnyElement stepper_button(std::string_view id, unsigned index, std::string_view glyph, std::optional<Handler> handler)
{
    auto button = ui::bordered_button(gui::ElementId(id, index));
    button.w(28).px(2).child(std::string(glyph));
    // Without a handler the button keeps its place and width, so the stepper does not shift when a
    // bound is reached.
    if (handler)
        button.on_click(std::move(*handler));
    else
        button.cursor(gui::CursorStyle::Arrow).text_color(faint());
    return button;
}

gui::AnyElement number_stepper(std::string_view id, std::string value, std::optional<Handler> minus, std::optional<Handler> plus)
{
    // The minimum width of the value keeps the buttons steady while short values change length, as
    // from 9% to 10%.
    return gui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(8)
        .child(stepper_button(id, 0, "\u2212", std::move(minus)))
        .child(gui::div().min_w(32).flex().justify_center().text_center().text_color(strong()).child(std::move(value)))
        .child(stepper_button(id, 1, "+", std::move(plus)));
}

std::string shortest_decimal(float value) { return fmt::format("{}", value); }

// The test is on the result of the step. A value of 10.5 has no minus because 9.5 is under 10,
// while 40 still offers 39 but no plus. NaN fails both comparisons and gets neither.
FontSizeSteps font_size_steps(float value)
{
    FontSizeSteps steps;
    if (value - 1 >= 10)
        steps.minus = value - 1;
    if (value + 1 <= 32)
        steps.plus = value + 1;
    return steps;
}

}
