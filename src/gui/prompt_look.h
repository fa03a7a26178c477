#pragma once
// The colours of the prompts a window draws itself (a message with buttons, the
// folder path prompt). The framework knows no appearance: a program that has
// one sets `PromptLookSource` as a global, and each prompt asks it as it is drawn.

#include <functional>

#include "gui/color.h"

namespace gui {

struct PromptLook {
    Hsla scrim { rgb(0x000000, 0.45f) };
    Hsla panel { rgb(0x262420) };
    Hsla border { rgb(0xf8f5f1, 0.12f) };
    Hsla text { rgb(0xf8f5f1) };
    Hsla detail { rgb(0xf8f5f1, 0.7f) };
    Hsla field { rgb(0x1e1d1a) };
    Hsla field_border { rgb(0xf8f5f1, 0.2f) };
    Hsla selection { rgb(0x4a6fa5) };
    Hsla button { rgb(0x3a342c) };
    Hsla button_hover { rgb(0x4a443c) };
};

struct PromptLookSource {
    std::function<PromptLook()> look;
};

}
