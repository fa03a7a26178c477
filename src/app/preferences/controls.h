#pragma once
// The building blocks of every preferences page: the titled section card, the
// three row layouts, note and pill texts, the segmented choice and the number
// stepper. Values and handlers come from the pages.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/div.h"
#include "gui/element.h"
#include "gui/window.h"

namespace preferences {

using Handler = gui::Div::ClickFn;

struct ChoiceOption {
    std::string label;
    bool selected { false };
    Handler handler;
};

// The caption in upper case over a card; every row after the first is drawn
// under a hairline.
gui::AnyElement section_card(std::string_view title, std::vector<gui::AnyElement> rows);
// Label (and description, when not empty) on the left, the control on the right.
gui::AnyElement setting_row(std::string_view label, std::string_view description, gui::AnyElement control);
// The same with the label in the muted style.
gui::AnyElement quiet_setting_row(std::string_view label, std::string_view description, gui::AnyElement control);
// Label and description above a control of the row's full width.
gui::AnyElement wide_setting_row(std::string_view label, std::string_view description, gui::AnyElement control);
gui::AnyElement note_text(std::string_view text);
gui::AnyElement pill(std::string_view text);

// Options with ids (id, i); each option's emphasis follows its selected flag.
gui::AnyElement segmented_choice(std::string_view id, std::vector<ChoiceOption> options, gui::Window& window);

// "−", the value, "+"; a missing handler gives a disabled button in place.
gui::AnyElement number_stepper(std::string_view id, std::string value, std::optional<Handler> minus, std::optional<Handler> plus);
gui::AnyElement stepper_button(std::string_view id, unsigned index, std::string_view glyph, std::optional<Handler> handler);

// The shortest decimal that reads back as the same float: 17, 13.5.
std::string shortest_decimal(float value);

// The font-size stepper's bounds: "−" to v − 1 down to 10, "+" to v + 1 up to 32.
struct FontSizeSteps {
    std::optional<float> minus;
    std::optional<float> plus;
};
FontSizeSteps font_size_steps(float value);

// The 1 px divider colour of cards, rows and the navigation column.
gui::Hsla hairline();

// The font's weight one step heavier (at most 900), and the text sizes in use.
int strong_weight();
float body_size();
float note_size();

}
